// The schema of a published station catalog: the tables, full-text table and
// indexes the catalog writer creates and the application reads. The writer
// creates them from these texts and the catalog check compares a download's
// declarations with them, so that both follow one definition.
#pragma once

#include <string_view>

namespace qevapp {

// The tables and the contentless full-text table, created before the rows.
inline constexpr std::string_view catalog_tables_sql = R"sql(
CREATE TABLE stations (
  uuid BLOB NOT NULL UNIQUE, name TEXT NOT NULL, url TEXT, url_resolved TEXT, homepage TEXT,
  favicon TEXT, country TEXT, countrycode TEXT, state TEXT, languagecodes TEXT,
  votes INTEGER NOT NULL DEFAULT 0, codec TEXT, bitrate INTEGER NOT NULL DEFAULT 0,
  hls INTEGER NOT NULL DEFAULT 0, lastcheckok INTEGER NOT NULL DEFAULT 0,
  clickcount INTEGER NOT NULL DEFAULT 0, curation REAL, r_nature TEXT);
CREATE TABLE tags (id INTEGER PRIMARY KEY, slug TEXT NOT NULL UNIQUE);
CREATE TABLE station_tags (station_uuid BLOB NOT NULL, tag_id INTEGER NOT NULL,
  PRIMARY KEY (station_uuid, tag_id)) WITHOUT ROWID;
CREATE TABLE languages (id INTEGER PRIMARY KEY, slug TEXT NOT NULL UNIQUE);
CREATE TABLE station_languages (station_uuid BLOB NOT NULL, language_id INTEGER NOT NULL,
  PRIMARY KEY (station_uuid, language_id)) WITHOUT ROWID;
CREATE TABLE station_streams (station_uuid BLOB NOT NULL, sort_order INTEGER NOT NULL,
  url TEXT NOT NULL, url_resolved TEXT, codec TEXT, bitrate INTEGER, hls INTEGER, label TEXT,
  PRIMARY KEY (station_uuid, sort_order)) WITHOUT ROWID;
CREATE VIRTUAL TABLE stations_fts USING fts5(name, tags_text, country, content='',
  prefix='1 2 3');
)sql";

// The indexes, created once the rows are in.
inline constexpr std::string_view catalog_indexes_sql = R"sql(
CREATE INDEX stations_by_country ON stations (countrycode, votes DESC);
CREATE INDEX stations_by_votes ON stations (votes DESC);
CREATE INDEX stations_by_curation ON stations (curation DESC, votes DESC);
CREATE INDEX station_tags_by_tag ON station_tags (tag_id);
CREATE INDEX station_languages_by_language ON station_languages (language_id);
)sql";

}  // namespace qevapp
