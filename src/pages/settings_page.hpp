// The Settings page: the theme and language rows of the settings piece and
// the station catalog section (what is installed, what the synchroniser is
// doing, the publisher source and the update button), plus the two catalog
// texts other pages show.
//
// The source field shows what the listener stored under "catalog.base", not
// the effective base: a base from `LIRRA_CATALOG_URL` or the built-in one
// leaves it empty. Every edit after the first run stores the trimmed text
// and republishes the base; no edit starts a check. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "context/app.hpp"
#include "qev_pieces/piece.hpp"

namespace qevapp {

// The received amount and, with a known total, " / " and the total, in MB
// with one decimal ("5.2 / 10.0 MB", "3.0 MB").
std::string download_progress_text(uint64_t received, uint64_t total);

// The status in the current locale (tracked).
std::string catalog_status_text(const CatalogStatus& status);

// `catalog_installed_line` with both arguments as texts.
std::string catalog_installed_line(std::string_view count, std::string_view date);

// The Installed row: the installed manifest's count and publication day,
// else the attached catalog's station count, else `catalog_none` (tracked).
std::string installed_catalog_text(const App& app);

// The settings rows followed by the catalog section.
qev_pieces::Piece catalog_settings_section();

// The whole page: its title, then the section.
qev_pieces::Piece settings_page();

}  // namespace qevapp
