// The split navigation: the window's sidebar of sections, an optional
// content column, and the page of the selected section.
//
// The layout mode is chosen at build from the toolkit's answers and the
// window's size class (nav_modes.hpp). In Split and Stacked one section page
// is shown at a time; in Tabs and GatedTabs every section page is kept.
// A gated navigation (a content column constructor, the toolkit gates, not
// in Tabs) shows the content column for the sections its gate accepts; in
// Stacked, with the toolkit driving the gating, such a section's page is
// pushed over the list only while `detail_open` is true.
//
// The navigation registers a navigator (its route part is the selected
// section's key), restores and stores the selection under its persistence
// key, and follows changes of its entries, its mode and `detail_open`.
//
// `NavSplit<S>` is the typed face: it collects the entries and answers what
// depends on the section type; its selection is the application's own
// `Signal<S>` (an enum's, through `NavSectionKeys`). The state machine works on section keys and
// is compiled once (`detail::build_split`).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"
#include "qev_pieces/nav_menu.hpp"
#include "qev_pieces/nav_modes.hpp"
#include "qev_pieces/nav_search.hpp"
#include "qev_pieces/nav_sections.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_pieces/toolbar_items.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_pieces {

namespace detail {

// What a split navigation is built with that does not depend on its section type.
struct SplitSettings {
    std::vector<ToolbarItem> toolbar;
    TextSource sidebar_title{std::string()};
    std::optional<std::string> persist_key;
    std::optional<NavSearch> search;
    std::optional<qev_reactive::Signal<std::string>> search_text;
    std::optional<TextSource> content_title;
    std::optional<qev::SharedFn<Piece()>> sidebar_header;
    std::optional<PageConstructor> content_page;
    double content_width = 300.0;
    bool has_gate = false;
    std::optional<qev_reactive::Signal<bool>> detail_open;
    bool register_navigator = true;
    bool sidebar_toggle = true;
    uint8_t preference = 0;
    uint8_t requested = kAutomaticMode;
};

// A split navigation's sections as its state machine sees them: by key.
// The rows are the sidebar rows last collected.
class SplitSections {
  public:
    // Sends the rows just collected to the section list node, with the row
    // of `selected` marked.
    using SendRows = std::function<void(NodeId menu, const std::string& selected)>;
    // Told the keys of rows that differ from the last ones, once they are stored.
    using RowsChanged =
        std::function<void(const std::vector<std::string>& keys, const SendRows& send)>;

    virtual ~SplitSections() = default;

    // The selected section's key, read untracked and tracked.
    virtual std::string selected_key() const = 0;
    virtual std::string tracked_selected_key() const = 0;
    // Selects the first row section of the key; false when no row has it.
    virtual bool select(const std::string& key) = 0;
    virtual std::vector<std::string> row_keys() const = 0;
    virtual std::optional<std::size_t> row_of(const std::string& key) const = 0;
    virtual std::optional<std::string> row_label(std::size_t row) const = 0;
    // Whether the key names a row section or parses as a section.
    virtual bool has_section(const std::string& key) const = 0;
    // Whether the key names a section the gate accepts (any, without a gate).
    virtual bool accepts_key(const std::string& key) const = 0;
    // The constructor of the key's page; none when the key names no section.
    virtual std::optional<PageConstructor> page_of(const std::string& key) const = 0;
    virtual std::optional<TextSource> label_source(const std::string& key) const = 0;
    virtual bool flagged(const std::string& key) const = 0;

    // Collects and stores the rows, untracked, at build.
    virtual void collect_first_rows() = 0;
    // Collects the rows tracked; when they changed, stores them and tells `changed`.
    virtual void sync_rows(const RowsChanged& changed) = 0;
    // The section list over the stored rows; it puts its node into `menu_node`.
    virtual Piece section_list(std::shared_ptr<qev::BorrowCell<NodeId>> menu_node) const = 0;
    virtual void restore_selection(const std::string& persist_key) = 0;
    virtual void persist_selection(const std::string& persist_key) = 0;
};

// Builds the split navigation under `parent`.
NodeId build_split(NodeId parent, std::shared_ptr<SplitSections> sections, SplitSettings settings);

}  // namespace detail

template <NavSection S>
class NavSplit : public Decoratable<NavSplit<S>> {
  public:
    using Gate = qev::SharedFn<bool(const S&)>;
    using Fallback = qev::SharedFn<Piece(const S&)>;
    using Header = qev::SharedFn<Piece()>;

    explicit NavSplit(qev_reactive::Signal<S> selection) : selection_(selection) {}

    // A section row; it takes the pending header.
    NavSplit entry(S section, TextSource label, std::string icon, PageConstructor page) && {
        NavSectionEntry<S> e{.label = std::move(label),
                             .icon = std::move(icon),
                             .page = std::move(page),
                             .section = std::move(section)};
        e.header = std::exchange(pending_header_, std::nullopt);
        entries_.emplace_back(std::move(e));
        return std::move(*this);
    }
    // The tint of the last entry (nothing when it is a provider).
    NavSplit tint(Rgba colour) && {
        if (!entries_.empty())
            if (auto* last = std::get_if<NavSectionEntry<S>>(&entries_.back())) last->tint = colour;
        return std::move(*this);
    }
    // Entries computed with the rows; a pending header heads the first of them.
    NavSplit provider(NavProvider<S> provider) && {
        if (std::optional<TextSource> header = std::exchange(pending_header_, std::nullopt)) {
            provider = NavProvider<S>([inner = std::move(provider), header = std::move(*header)] {
                std::vector<NavSectionEntry<S>> list = inner();
                if (!list.empty() && !list.front().header) list.front().header = header;
                return list;
            });
        }
        entries_.emplace_back(std::move(provider));
        return std::move(*this);
    }
    // A header for the next entry or provider added.
    NavSplit header(TextSource text) && {
        pending_header_ = std::move(text);
        return std::move(*this);
    }
    NavSplit fallback_page(Fallback page) && {
        fallback_ = std::move(page);
        return std::move(*this);
    }
    NavSplit content_page(PageConstructor page) && {
        settings_.content_page = std::move(page);
        return std::move(*this);
    }
    NavSplit content_title(TextSource title) && {
        settings_.content_title = std::move(title);
        return std::move(*this);
    }
    NavSplit gate(Gate gate) && {
        gate_ = std::move(gate);
        return std::move(*this);
    }
    NavSplit content_width(double width) && {
        settings_.content_width = width;
        return std::move(*this);
    }
    NavSplit persist_key(std::string key) && {
        settings_.persist_key = std::move(key);
        return std::move(*this);
    }
    NavSplit toolbar(std::vector<ToolbarItem> items) && {
        settings_.toolbar = std::move(items);
        return std::move(*this);
    }
    NavSplit sidebar_title(TextSource title) && {
        settings_.sidebar_title = std::move(title);
        return std::move(*this);
    }
    // Called once at build; its piece goes above the section list.
    NavSplit sidebar_header(Header header) && {
        settings_.sidebar_header = std::move(header);
        return std::move(*this);
    }
    NavSplit detail_open(qev_reactive::Signal<bool> open) && {
        settings_.detail_open = open;
        return std::move(*this);
    }
    // The navigation's search field; what the user types is written to `text`.
    NavSplit search(NavSearch search, qev_reactive::Signal<std::string> text) && {
        settings_.search = std::move(search);
        settings_.search_text = text;
        return std::move(*this);
    }
    // Off: neither a navigator nor the sidebar part is registered.
    NavSplit register_navigator(bool on) && {
        settings_.register_navigator = on;
        return std::move(*this);
    }
    NavSplit sidebar_toggle(bool on) && {
        settings_.sidebar_toggle = on;
        return std::move(*this);
    }
    // The automatic mode's preference: 0, 1 (tabs) or 2 (side by side).
    NavSplit mode_preference(uint8_t preference) && {
        settings_.preference = preference;
        return std::move(*this);
    }
    // 0–3 a `LayoutMode`; anything else automatic.
    NavSplit requested_mode(uint8_t mode) && {
        settings_.requested = mode;
        return std::move(*this);
    }

    NodeId build(NodeId parent) && {
        settings_.has_gate = gate_.has_value();
        auto sections = std::make_shared<Sections>();
        sections->selection = selection_;
        sections->items = std::move(entries_);
        sections->pages = NavPages<S>::from_entries(sections->items);
        sections->pages.fallback = std::move(fallback_);
        sections->gate = std::move(gate_);
        return detail::build_split(parent, std::move(sections), std::move(settings_));
    }

  private:
    class Sections;

    std::vector<NavEntry<S>> entries_;
    std::optional<TextSource> pending_header_;
    qev_reactive::Signal<S> selection_;
    std::optional<Fallback> fallback_;
    std::optional<Gate> gate_;
    detail::SplitSettings settings_;
};

// The typed state of one built split navigation.
template <NavSection S>
class NavSplit<S>::Sections final : public detail::SplitSections {
  public:
    qev_reactive::Signal<S> selection;
    std::vector<NavEntry<S>> items;
    NavPages<S> pages;
    std::optional<Gate> gate;

    std::string selected_key() const override {
        return selection.with_untracked([](const S& s) { return nav_key_of(s); });
    }
    std::string tracked_selected_key() const override {
        return selection.with([](const S& s) { return nav_key_of(s); });
    }
    bool select(const std::string& key) override {
        const std::optional<S> section = find_section(*sections_->borrow(), key);
        if (!section) return false;
        // Choosing the section already chosen writes nothing, so an app
        // whose own signal is the selection sees no change.
        if (selected_key() != key) selection.set(*section);
        return true;
    }
    std::vector<std::string> row_keys() const override {
        std::vector<std::string> keys;
        for (const S& s : *sections_->borrow()) keys.push_back(nav_key_of(s));
        return keys;
    }
    std::optional<std::size_t> row_of(const std::string& key) const override {
        auto list = sections_->borrow();
        for (std::size_t i = 0; i < list->size(); ++i)
            if (nav_key_of((*list)[i]) == key) return i;
        return std::nullopt;
    }
    std::optional<std::string> row_label(std::size_t row) const override {
        return (*labels_->borrow())[row];
    }
    bool has_section(const std::string& key) const override { return section_of(key).has_value(); }
    bool accepts_key(const std::string& key) const override {
        const std::optional<S> section = section_of(key);
        return section && (!gate || (*gate)(*section));
    }
    std::optional<PageConstructor> page_of(const std::string& key) const override {
        const std::optional<S> section = section_of(key);
        if (!section) return std::nullopt;
        return PageConstructor([p = pages, s = *section] { return p.page_for(s); });
    }
    std::optional<TextSource> label_source(const std::string& key) const override {
        return qev_pieces::label_source(items, key);
    }
    bool flagged(const std::string& key) const override { return has_flagged_entry(items, key); }

    void collect_first_rows() override {
        NavRows<S> rows = qev_reactive::untracked([&] { return collect_entries(items); });
        store_rows(rows);
        last_rows_ = std::move(rows);
    }
    void sync_rows(const RowsChanged& changed) override {
        NavRows<S> rows = collect_entries(items);  // tracked
        if (last_rows_ && same_rows(*last_rows_, rows)) return;
        qev_reactive::untracked([&] {
            store_rows(rows);
            std::vector<std::string> keys;
            for (const S& s : rows.sections) keys.push_back(nav_key_of(s));
            changed(keys, [&](NodeId menu, const std::string& selected) {
                update_nav_menu_rows(menu, rows, selected);
            });
        });
        last_rows_ = std::move(rows);
    }
    Piece section_list(std::shared_ptr<qev::BorrowCell<NodeId>> menu_node) const override {
        return NavMenu<S>{*last_rows_, std::move(menu_node), sections_, labels_, selection};
    }
    void restore_selection(const std::string& persist_key) override {
        qev_pieces::restore_selection(persist_key, *sections_->borrow(), selection);
    }
    void persist_selection(const std::string& persist_key) override {
        qev_pieces::persist_selection(persist_key, selection);
    }

  private:
    std::optional<S> section_of(const std::string& key) const {
        if (std::optional<S> found = find_section(*sections_->borrow(), key)) return found;
        return nav_section_of<S>(key);
    }
    void store_rows(const NavRows<S>& rows) {
        *sections_->borrow_mut() = rows.sections;
        std::vector<std::optional<std::string>> titles(rows.labels.begin(), rows.labels.end());
        *labels_->borrow_mut() = std::move(titles);
    }

    std::shared_ptr<qev::BorrowCell<std::vector<S>>> sections_ =
        std::make_shared<qev::BorrowCell<std::vector<S>>>("a split navigation's sections");
    std::shared_ptr<qev::BorrowCell<std::vector<std::optional<std::string>>>> labels_ =
        std::make_shared<qev::BorrowCell<std::vector<std::optional<std::string>>>>(
            "a split navigation's labels");
    std::optional<NavRows<S>> last_rows_;
};

}  // namespace qev_pieces
