// The settings piece: the colour-scheme row and the interface-language row
// of an application's settings page, and the start-up step that re-applies
// what the listener chose in an earlier run.
//
// The piece owns no storage: the caller names two preference keys and the
// piece reads and writes them in the preferences file. Stored forms: the
// theme key holds "light" or "dark" (system is the key's absence), the
// locale key holds a language tag of the caller's list (system likewise).
//
// Terms and invariants:
//  1. Building the rows stores and applies nothing; only a choice the
//     listener makes afterwards does.
//  2. `QEV_LOCALE` and `QEV_THEME`, when set (even empty), win over what is
//     stored: `apply_at_start` then leaves that setting alone.
//  3. Without the toolkit's colour-scheme switch the theme row is an empty
//     container and the stored theme is never applied.
//  4. Choosing the system language restores the locale that was current
//     when `apply_at_start` first ran on the thread.
//  5. A failed preferences write is ignored; the choice still applies for
//     this run. Main thread only; a native tree must be installed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qev_pieces/piece.hpp"

namespace qev_piece_settings {

// One entry of the language list: a locale tag and the text shown for it.
struct Language {
    std::string_view tag;
    std::string_view label;
};
// Borrowed for the program's lifetime (applications pass constants).
using LanguageList = std::span<const Language>;

// The theme row and then the language row, in one full-width card whose
// rows share a label column. Keys and list must outlive the piece.
qev_pieces::Piece section(std::string_view theme_key, std::string_view locale_key,
                          LanguageList languages);
qev_pieces::Piece theme_row(std::string_view theme_key);
qev_pieces::Piece language_row(std::string_view locale_key, LanguageList languages);

// Re-applies the stored language and theme; call it before the first page
// is built.
void apply_at_start(std::string_view theme_key, std::string_view locale_key);

// The theme row's index for a stored value: "light" 0, "dark" 1, else 2.
int64_t theme_index(const std::optional<std::string>& stored);
// The language row's index for a stored tag: 1 + the first entry with that
// tag, else 0 (system).
int64_t language_index(const std::optional<std::string>& stored, LanguageList languages);

// What a choice of the rows does (stores and applies it).
void on_theme_change(std::string_view theme_key, int64_t index);
void on_language_change(std::string_view locale_key, LanguageList languages, int64_t index);

// The locale current at the thread's first `apply_at_start`; none before.
std::optional<std::string> startup_locale();

}  // namespace qev_piece_settings
