// Stand-in for the navigation view, which libadwaita 1.2 lacks (see
// toolbar_view.hpp for the directory's purpose).
//
// The stand-in is a GtkStack that shows its last pushed page with a slide
// transition. Each page is a stack page (the page object) carrying its title
// and a can-pop flag. Popping removes the top page from the stack and then
// tells the view's popped callback, whether the pop came from the backend or
// from the user's back action (Alt+Left, the Back key or the pointer's back
// button), as the newer widget's "popped" signal does; the backend tells its
// own pops apart with its suppress flag. The root page is never popped.
//
// While the view is shown it puts a back button at the start of its window's
// header bar, visible while a page is above the root and the top page lets
// the user back; pressing it is the user's back action. While a page is above
// the root it also titles that header bar with the top page's title (the
// newer widget's pages title their header bar); at the root, or once the
// view is hidden, the header bar shows its window's title again.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string>

#include "qev/shared_fn.hpp"

namespace qev_gtk::compat {

using PoppedCallback = qev::SharedFn<void()>;

// A new, empty navigation view (floating reference).
GtkWidget* navigation_view_new();
bool is_navigation_view(GtkWidget* widget);

// Pushes the widget as a new top page and shows it; answers its page object
// (owned by the view).
GObject* navigation_view_push(GtkWidget* view, GtkWidget* child, const std::string& title);
// Pops the top page when there is one above the root; answers whether it did.
bool navigation_view_pop(GtkWidget* view);
// The user's back action: pops the top page unless it is marked not poppable.
bool navigation_view_go_back(GtkWidget* view);
// Takes a page out of the view wherever it sits, without telling the popped
// callback (its node was released).
void navigation_view_remove(GtkWidget* view, GtkWidget* child);
// Replaces the callback told after every pop.
void navigation_view_set_popped_callback(GtkWidget* view, PoppedCallback callback);

std::size_t navigation_view_depth(GtkWidget* view);
// The view's back button (owned by the view; in a header bar while shown).
GtkWidget* navigation_view_back_button(GtkWidget* view);
// The page object of the top page, or null.
GObject* navigation_view_top_page(GtkWidget* view);

void navigation_page_set_can_pop(GObject* page, bool can_pop);
bool navigation_page_get_can_pop(GObject* page);
// The widget a page object shows.
GtkWidget* navigation_page_get_child(GObject* page);
// A new title for the page; the header bar follows when the page is on top.
void navigation_page_set_title(GObject* page, const std::string& title);
std::string navigation_page_get_title(GObject* page);

}  // namespace qev_gtk::compat
