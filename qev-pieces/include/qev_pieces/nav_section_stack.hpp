// A section of the split navigation shown as a two-level stack: the root
// page (the section's content list) and, while the section's `detail_open`
// signal is true, the section's page pushed on top.
//
// The stack takes one of two forms: a navigation of its own (`NavStack`, a
// navigation node with the root page in it) or a page of the navigation that
// is being built (`SectionPage`, no navigation node of its own).
// `section_host` puts the two behind one conditional piece: a stack of its
// own while the window is narrow in a tabbed mode, a page otherwise.
//
// Going back is writing false into `detail_open`, whoever asks for it (the
// router's back, the toolkit's back event, the application); the pushed page
// then goes, without a second native pop when the toolkit popped it itself.
#pragma once

#include <optional>
#include <string>

#include "qev_pieces/nav.hpp"
#include "qev_pieces/nav_sections.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_pieces/source.hpp"
#include "qev_pieces/toolbar_items.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_pieces {

// One section shown as a stack.
struct SectionRecord {
    std::string title;
    // Registered for the root page.
    std::optional<ToolbarItems> toolbar;
    // When set: the pushed page's title and the navigation title.
    std::optional<TextSource> title_source;
    // The navigation title while the detail is open.
    std::optional<TextSource> alternate_title;
    qev_reactive::Signal<bool> detail_open;
    PageConstructor root_content;
    // The section's page, pushed while the detail is open.
    PageConstructor page;
    // The section's entry carries a flag (sent with the pushed page's title).
    bool flagged = false;
    // The navigation a `SectionPage` goes into.
    std::optional<NavContext> context;
    std::string key;

    // The alternate title while the detail is open (when there is one), else
    // the title source when set, else the title; sources are read tracked.
    std::string entry_title() const;
};

// Creates the pushed-page, title and navigator machinery of `record` in the
// navigation `entry`; all of it goes with the current owner.
void attach_section_stack(const SectionRecord& record, const NavContext& entry);

// The section as a navigation of its own.
struct NavStack {
    SectionRecord record;

    // Mounts the navigation node with the root page; answers the node.
    NodeId build(NodeId parent) &&;
    // The root content built straight under `parent` as a page of the
    // record's navigation, inside the current toolbar scope; answers its node.
    NodeId build_in_place(NodeId parent) &&;
};

// The section as a page of the record's navigation (`NavStack::build_in_place`).
struct SectionPage {
    SectionRecord record;
    NodeId build(NodeId parent) && { return NavStack{std::move(record)}.build_in_place(parent); }
};

// A stack of its own while `mode` (read tracked) is tabbed and the window of
// `window_root` is narrow or not measured yet; a page otherwise.
Piece section_host(SectionRecord record, qev_reactive::Signal<qev_spec::LayoutMode> mode,
                   NodeId window_root);

}  // namespace qev_pieces
