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
#include "qev_reactive/owner.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_pieces {

// The answers the layout mode depends on.
struct NavCapabilities {
    using Capability = qev_core::tree::Capability;
    Capability split = Capability::Available;        // 22
    Capability tabs = Capability::Available;         // 23
    Capability narrow_tabs = Capability::Available;  // 24
    Capability adaptation = Capability::Available;   // 25
    Capability gating = Capability::Available;       // 26

    // The answers of `answer` for the indexes above.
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
constexpr bool is_automatic_mode(uint8_t requested) noexcept { return requested > 3; }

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

// What a shown section's page is headed with.
struct SectionHeading {
    std::string title;
    bool flagged = false;  // the section's entry carries a flag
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
    using PageFor = qev::SharedFn<BoxedPiece(const std::string& key)>;
    // The selection's key, read tracked: a kept tab page is shown while it
    // names the page's section.
    using SelectedKey = qev::SharedFn<std::string()>;

    // Pages are built under `context.nav`, each under a child owner of `owner`.
    SectionSwitch(NavContext context, qev_reactive::OwnerKey owner, ModeCell mode, Lookup lookup,
                  PageFor page_for, SelectedKey selected);
    SectionSwitch(const SectionSwitch&) = delete;
    SectionSwitch& operator=(const SectionSwitch&) = delete;

    // Shows the section of `key`; an empty key or one that names no section
    // shows none.
    void show(const std::string& key);

    const std::optional<std::string>& current_key() const { return current_; }
    std::size_t kept_pages() const { return kept_.size(); }

  private:
    struct Kept {
        std::string key;
        NodeId node;
        qev_reactive::OwnerKey owner;
        std::unique_ptr<NodeId> handle;  // the page id the size recorder reads
    };

    bool one_page() const;
    void take_last();

    NavContext context_;
    qev_reactive::OwnerKey owner_;
    ModeCell mode_;
    Lookup lookup_;
    PageFor page_for_;
    SelectedKey selected_;
    std::vector<Kept> kept_;
    std::optional<std::string> current_;
};

}  // namespace qev_pieces
