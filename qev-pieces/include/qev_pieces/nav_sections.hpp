// What a sidebar navigation is made of: its section entries and entry
// providers, the sidebar rows derived from them, the table of page
// constructors, and how the selected section is stored and restored.
//
// The pieces are generic over the application's section type, which names
// each section by a text key and parses keys back (`NavSectionKeys`);
// sections are compared, stored and routed only by that key.
#pragma once

#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev/any_value.hpp"
#include "qev/rgba.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/nav/deep_link.hpp"
#include "qev_core/nav/nav_store.hpp"
#include "qev_pieces/nav.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_pieces/source.hpp"
#include "qev_pieces/toolbar_items.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_pieces {

// How a section type names its sections by key and parses keys back: by
// default through its own `key()` and `S::from_key`. A type without such
// members (an application's enum of sections, say) specialises this with the
// two functions, and its signal serves the navigation as it is.
template <class S>
struct NavSectionKeys {
    static std::string key(const S& section) requires requires(const S& s) {
        { s.key() } -> std::convertible_to<std::string>;
    }
    { return std::string(section.key()); }
    static std::optional<S> from_key(const std::string& key) requires
        requires(const std::string& k) {
        { S::from_key(k) } -> std::same_as<std::optional<S>>;
    }
    { return S::from_key(key); }
};

template <class S>
concept NavSection = std::copy_constructible<S> && requires(const S& s, const std::string& key) {
    { NavSectionKeys<S>::key(s) } -> std::convertible_to<std::string>;
    { NavSectionKeys<S>::from_key(key) } -> std::same_as<std::optional<S>>;
};

// The section's key.
template <NavSection S>
std::string nav_key_of(const S& section) {
    return std::string(NavSectionKeys<S>::key(section));
}
// The section a key names, if any.
template <NavSection S>
std::optional<S> nav_section_of(const std::string& key) {
    return NavSectionKeys<S>::from_key(key);
}

using PageConstructor = qev::SharedFn<Piece()>;

// A section row of the sidebar; `page` builds the section's page.
template <NavSection S>
struct NavSectionEntry {
    std::optional<Rgba> tint;
    std::shared_ptr<const qev::AnyValue>
        accessory;  // carried to the toolkit unchanged; none by default
    std::vector<MenuItem> row_menu;
    TextSource label;
    std::string icon;
    std::optional<std::string> secondary;
    std::optional<TextSource> badge;
    std::optional<TextSource> header;
    PageConstructor page;  // empty for a provider's entries
    uint8_t flag = 0;
    S section;
};

// Entries computed when the rows are; their sections get the fallback page.
template <NavSection S>
using NavProvider = qev::SharedFn<std::vector<NavSectionEntry<S>>()>;

template <NavSection S>
using NavEntry = std::variant<NavSectionEntry<S>, NavProvider<S>>;

// The sidebar rows, as parallel columns of equal length.
template <NavSection S>
struct NavRows {
    std::vector<S> sections;
    std::vector<std::string> labels;
    std::vector<std::optional<std::string>> icons;
    std::vector<std::optional<std::string>> badges;
    std::vector<std::optional<std::string>> secondary;
    std::vector<std::shared_ptr<const qev::AnyValue>> accessories;
    std::vector<std::optional<std::string>> headers;
    std::vector<std::optional<Rgba>> tints;
    std::vector<std::vector<MenuItem>> menus;

    // Appends one row to every column; label, badge and header sources are
    // read tracked, so an effect computing the rows follows them.
    void push(const NavSectionEntry<S>& entry) {
        sections.push_back(entry.section);
        labels.push_back(entry.label.get_tracked());
        icons.push_back(entry.icon.empty() ? std::nullopt : std::optional(entry.icon));
        badges.push_back(entry.badge ? std::optional(entry.badge->get_tracked()) : std::nullopt);
        secondary.push_back(entry.secondary);
        accessories.push_back(entry.accessory);
        headers.push_back(entry.header ? std::optional(entry.header->get_tracked()) : std::nullopt);
        tints.push_back(entry.tint);
        menus.push_back(entry.row_menu);
    }
    std::size_t size() const noexcept { return sections.size(); }
};

namespace detail {
bool same_menu_items(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b);
}

// Rows are equal when every column is, row menus item by item with their
// actions compared by identity (another closure of the same behaviour is a
// change). Sections compare by key, accessories by identity.
template <NavSection S>
bool same_rows(const NavRows<S>& a, const NavRows<S>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (nav_key_of(a.sections[i]) != nav_key_of(b.sections[i]) || a.labels[i] != b.labels[i] ||
            a.icons[i] != b.icons[i] || a.badges[i] != b.badges[i] ||
            a.secondary[i] != b.secondary[i] || a.headers[i] != b.headers[i] ||
            a.tints[i] != b.tints[i] || a.accessories[i] != b.accessories[i] ||
            !detail::same_menu_items(a.menus[i], b.menus[i]))
            return false;
    }
    return true;
}

// Sections in entry order: static entries as they are, providers called
// and their entries appended in the order returned.
template <NavSection S>
NavRows<S> collect_entries(const std::vector<NavEntry<S>>& entries) {
    NavRows<S> rows;
    for (const NavEntry<S>& entry : entries) {
        if (const auto* fixed = std::get_if<NavSectionEntry<S>>(&entry)) {
            rows.push(*fixed);
        } else {
            for (const NavSectionEntry<S>& provided : std::get<NavProvider<S>>(entry)())
                rows.push(provided);
        }
    }
    return rows;
}

// The page constructors by section key, and the fallback for the rest.
template <NavSection S>
struct NavPages {
    std::map<std::string, PageConstructor> by_key;
    std::optional<qev::SharedFn<Piece(const S&)>> fallback;

    // Later entries of the same key replace earlier constructors; providers
    // contribute none.
    static NavPages from_entries(const std::vector<NavEntry<S>>& entries) {
        NavPages pages;
        for (const NavEntry<S>& entry : entries)
            if (const auto* fixed = std::get_if<NavSectionEntry<S>>(&entry); fixed && fixed->page)
                pages.by_key.insert_or_assign(nav_key_of(fixed->section), fixed->page);
        return pages;
    }

    // A fresh page each call: the section's constructor, else the fallback,
    // else an empty piece.
    Piece page_for(const S& section) const;
};

// The first row section whose key is `key`.
template <NavSection S>
std::optional<S> find_section(const std::vector<S>& sections, const std::string& key) {
    for (const S& s : sections)
        if (nav_key_of(s) == key) return s;
    return std::nullopt;
}

// A copy of the label of the first static entry of the key.
template <NavSection S>
std::optional<TextSource> label_source(const std::vector<NavEntry<S>>& entries,
                                       const std::string& key) {
    for (const NavEntry<S>& entry : entries)
        if (const auto* fixed = std::get_if<NavSectionEntry<S>>(&entry);
            fixed && nav_key_of(fixed->section) == key)
            return fixed->label.clone();
    return std::nullopt;
}

// Whether a static entry of the key, or one a provider answers, is flagged.
template <NavSection S>
bool has_flagged_entry(const std::vector<NavEntry<S>>& entries, const std::string& key) {
    auto flagged = [&](const NavSectionEntry<S>& e) {
        return e.flag == 1 && nav_key_of(e.section) == key;
    };
    for (const NavEntry<S>& entry : entries) {
        if (const auto* fixed = std::get_if<NavSectionEntry<S>>(&entry)) {
            if (flagged(*fixed)) return true;
        } else {
            for (const NavSectionEntry<S>& provided : std::get<NavProvider<S>>(entry)())
                if (flagged(provided)) return true;
        }
    }
    return false;
}

// Writes the section stored under `persist_key` into `selection` when it
// parses and is one of `sections`; anything else leaves the selection alone.
// Callers skip this while a launch deep link is pending.
template <NavSection S>
void restore_selection(const std::string& persist_key, const std::vector<S>& sections,
                       const qev_reactive::Signal<S>& selection) {
    const std::optional<std::string> stored = qev_core::nav::nav_store_get(persist_key);
    if (!stored) return;
    const std::optional<S> parsed = nav_section_of<S>(*stored);
    if (!parsed) return;
    if (find_section(sections, nav_key_of(*parsed))) selection.set(*parsed);
}

// An effect that stores the selected section's key under `persist_key`
// whenever it changes, starting with the current one.
template <NavSection S>
void persist_selection(const std::string& persist_key, const qev_reactive::Signal<S>& selection) {
    auto last = std::make_shared<std::optional<std::string>>();
    qev_reactive::create_effect(qev::SharedFn<void()>([persist_key, selection, last] {
        const std::string key = selection.with([](const S& s) { return nav_key_of(s); });
        if (*last == key) return;
        qev_reactive::untracked([&] { qev_core::nav::nav_store_set(persist_key, key); });
        *last = key;
    }));
}

// At build: restores the stored section unless a launch deep link is
// pending (the link decides what is shown), then stores each selection,
// the current one at once.
template <NavSection S>
void keep_selection(const std::string& persist_key, const std::vector<S>& sections,
                    const qev_reactive::Signal<S>& selection) {
    if (!qev_core::nav::has_launch_deep_link()) restore_selection(persist_key, sections, selection);
    persist_selection(persist_key, selection);
}

}  // namespace qev_pieces

template <qev_pieces::NavSection S>
qev_pieces::Piece qev_pieces::NavPages<S>::page_for(const S& section) const {
    if (auto it = by_key.find(nav_key_of(section)); it != by_key.end()) return it->second();
    if (fallback) return (*fallback)(section);
    return detail::EmptyPage{};
}
