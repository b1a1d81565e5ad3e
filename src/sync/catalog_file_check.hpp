// The check of a downloaded catalog file, before it may replace the
// installed copy: its form on disk, its declarations against the catalog
// writer's, SQLite's quick check, and every statement the application runs.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "catalog/catalog.hpp"

namespace qevapp {

// Whether a file is a catalog the application may attach: an SQLite
// database in the rollback journal form that declares the tables, indexes
// and full-text table the application reads exactly as the catalog writer
// does (tables it never reads may be anything), that SQLite's quick check
// finds sound, and on which every statement the application runs on a
// catalog prepares and runs (opened read-only on a connection of its own).
// Gives its summary counts, read or counted on the way, or an error that
// names the file by its file name and what is wrong ("{file}: the catalog
// cannot be read: {reason}" for a declaration, damage or a failing
// statement). Touches nothing but the file, so it runs on any thread; its
// cost grows with the file, so it runs on the install's worker, once per
// download, never at start on the installed copy.
std::expected<SummaryCounts, std::string> check_catalog_file(const std::filesystem::path& file);

}  // namespace qevapp
