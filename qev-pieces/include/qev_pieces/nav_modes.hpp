// How the split navigation arranges itself: the layout mode chosen from the
// requested mode, the mode preference, the toolkit's capability answers and
// the window's size class, and whether a section is shown as a stack of its
// own.
//
// The capabilities asked: 22 side-by-side split, 23 tabbed layouts, 24 tabs
// as the narrow layout of the automatic mode, 25 adaptation (0 the
// navigation follows the size class itself, 1 the toolkit reports layout
// changes, 2 the mode is fixed at build) and 26 gating. Each answer is 0
// available, 1 available and driven by the toolkit, 2 not available.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/ambient/size_class.hpp"
#include "qev_core/tree/native_types.hpp"
#include "qev_pieces/nav.hpp"
#include "qev_pieces/source.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_pieces {

// The answers the layout mode depends on: split navigation, tab navigation,
// narrow tabs, layout adaptation and navigation gating.
struct NavCapabilities {
    using Capability = qev_core::tree::Capability;
    Capability split = Capability::Available;
    Capability tabs = Capability::Available;
    Capability narrow_tabs = Capability::Available;
    Capability adaptation = Capability::Available;
    Capability gating = Capability::Available;

    // The answers of `answer` for the indexes of those capabilities.
    static NavCapabilities from(Capability (*answer)(uint8_t index));
    // Asks the installed toolkit (a programming error without a tree).
    static NavCapabilities probe();
};

// How the mode may change after the build.
enum class NavAdaptation : uint8_t {
    Fixed,            // never changes
    FollowSizeClass,  // recomputed by the navigation when the size class changes
    ToolkitReports,   // applied when the toolkit reports a new mode
};

struct NavModeChoice {
    qev_spec::LayoutMode mode;          // the mode the navigation keeps
    qev_spec::LayoutMode initial_mode;  // the mode sent in the node's properties
    NavAdaptation adaptation = NavAdaptation::Fixed;
};

// A requested mode outside 0–3 means automatic.
inline constexpr uint8_t kAutomaticMode = 255;
constexpr bool is_automatic_mode(uint8_t requested) noexcept {
    return requested > 3;
}

// The mode for a requested mode (0–3, anything else automatic) and a mode
// preference (0, 1 or 2) with these capabilities in a window of that size
// class. `mode` is also the answer when the navigation recomputes it for a
// new size class.
NavModeChoice choose_layout_mode(uint8_t requested, uint8_t preference, const NavCapabilities& caps,
                                 qev_core::ambient::SizeClass window);

// Whether a section page is shown as a stack navigation of its own rather
// than as a page of the enclosing navigation: only in a tabbed mode, and
// there when the window is narrow or has no size class yet. A new window in
// Split has no size class before its first resize and keeps its sections as
// pages.
bool section_stacks_itself(qev_spec::LayoutMode mode, qev_core::ambient::SizeClass window) noexcept;

// Sends `title` (read tracked) to the navigation node as its title whenever
// the text changes; `sent` is the text the node holds already. The effect
// belongs to the current owner.
void bind_nav_title(NodeId nav, qev::SharedFn<std::string()> title, std::string sent);

// What a shown section's page is headed with.
struct SectionHeading {
    std::string title;
    bool flagged = false;             // the section's entry carries a flag
    std::optional<TextSource> label;  // the live label the page title follows
};

// How a gated navigation shows its sections: a gated section shows the
// content column first and its page only on demand (while `detail_open`).
struct SectionGating {
    using Gate = qev::SharedFn<bool(const std::string& key)>;
    bool gated = false;
    // Gated, and the toolkit drives the gating in Stacked: a gated section's
    // page is pushed over the content list.
    bool stacked_gating = false;
    std::optional<Gate> gate;
    std::optional<qev_reactive::Signal<bool>> detail_open;
    // The title of gated sections' pages, when set.
    std::optional<TextSource> content_title;

    bool accepts(const std::string& key) const { return !gate || (*gate)(key); }
};

// The section pages of a split navigation. In Split and Stacked one page is
// shown at a time: showing another section takes the page away before the
// next one is built. In Tabs and GatedTabs every visited section keeps its
// page, and showing it again only picks it by position.
class SectionSwitch {
  public:
    using ModeCell = std::shared_ptr<qev::BorrowCell<qev_spec::LayoutMode>>;
    // The heading of a section key; none when no section has that key.
    using Lookup = qev::SharedFn<std::optional<SectionHeading>(const std::string& key)>;
    using PageFor = qev::SharedFn<Piece(const std::string& key)>;
    // The selection's key, read tracked: a kept tab page is shown while it
    // names the page's section.
    using SelectedKey = qev::SharedFn<std::string()>;

    // Pages are built under `context.nav`, each under a child owner of `owner`.
    SectionSwitch(NavContext context, qev_reactive::OwnerKey owner, ModeCell mode, Lookup lookup,
                  PageFor page_for, SelectedKey selected);
    SectionSwitch(const SectionSwitch&) = delete;
    SectionSwitch& operator=(const SectionSwitch&) = delete;

    // Marks the row of a shown section, or clears the row selection (none).
    using SelectRow = qev::SharedFn<void(const std::optional<std::string>& key)>;
    // Called with the key of each section about to be shown.
    using ContentVisibility = qev::SharedFn<void(const std::string& key)>;

    // Gating, the row selection and the content column's visibility; without
    // them sections are shown ungated and no row is marked.
    void set_gating(SectionGating gating) { gating_ = std::move(gating); }
    void set_select_row(SelectRow select) { select_row_ = std::move(select); }
    void set_content_visibility(ContentVisibility update) {
        content_visibility_ = std::move(update);
    }

    // Shows the section of `key`; an empty key or one that names no section
    // shows none.
    void show(const std::string& key);
    // Takes the shown page away in Split and Stacked (nothing when none).
    void take_shown();
    // Shows the current section again (after the state it depends on changed).
    void reshow();
    // Forgets the pages whose keys are not in `keys` (disposing them); clears
    // the current key when its page went. Answers whether any went.
    bool drop_vanished(const std::vector<std::string>& keys);
    // Leaving a tabbed mode: only the current key's page stays.
    void keep_only_current();
    // Replaces the back actions by one no-op per kept page.
    void reset_back_actions();
    // Sets the pushed state, telling the navigation node when it changes;
    // pushing adds a back action, taking back drops the last one.
    void set_pushed(bool pushed);
    // Only the pushed state, nothing told or added.
    void set_pushed_cell(bool pushed) { pushed_ = pushed; }

    const std::optional<std::string>& current_key() const { return current_; }
    void clear_current() { current_.reset(); }
    std::size_t kept_pages() const { return kept_.size(); }
    bool pushed() const { return pushed_; }
    qev_spec::LayoutMode mode() const { return *mode_->borrow(); }
    const SectionGating& gating() const { return gating_; }

  private:
    struct Kept {
        std::string key;
        NodeId node;
        qev_reactive::OwnerKey owner;
        std::unique_ptr<NodeId> handle;  // the page id the size recorder reads
    };

    bool one_page() const;
    void take_last();
    void remove_kept(std::size_t index, bool disposed = false);
    BackHandler back_action(bool closes_detail) const;

    NavContext context_;
    qev_reactive::OwnerKey owner_;
    ModeCell mode_;
    Lookup lookup_;
    PageFor page_for_;
    SelectedKey selected_;
    std::vector<Kept> kept_;
    std::optional<std::string> current_;
    SectionGating gating_;
    std::optional<SelectRow> select_row_;
    std::optional<ContentVisibility> content_visibility_;
    bool pushed_ = false;
};

}  // namespace qev_pieces
