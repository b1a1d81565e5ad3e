// Checks against a local publisher: a full install over HTTP with its status
// sequence, what a failed check leaves, when nothing downloads, the artifact
// name and base rules, and the file and asset bases.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "kill_points.hpp"
#include "publisher.hpp"
#include "qev_core/present/executor.hpp"
#include "qev_http_test/test_server.hpp"
#include "qev_part_prefs/prefs.hpp"
#include "qev_persistence/sqlite_driver.hpp"
#include "qev_test/log_capture.hpp"
#include "sync_fixture.hpp"

using namespace lirra_test;
using qevapp::CatalogSource;
using qevapp::CatalogStatus;
using Kind = CatalogStatus::Kind;
using qev_http_test::ServerExchange;
using qev_http_test::TestServer;

namespace {

// Fixture for checks against a local publisher. A test serves a publication, points the
// synchroniser at it and runs check(); the statuses, the files in the catalog's directory and the
// attached station count then show what the check did. The server's answers and its request list
// last for the whole test, across restart().
class CatalogSyncTest : public SyncTest {
  protected:
    // Serves the publication's manifest and artifact (each with its length).
    void serve(const Publication& publication, std::string artifact = "/stations.sqlite") {
        // Serving again replaces the answers for the same paths, which is how tests put out a new
        // publication or spoil one answer of a good one.
        server_.respond("/manifest.json", 200, {{"Content-Type", "application/json"}},
                        publication.manifest_json());
        server_.respond(artifact, 200, {}, publication.database);
    }
    void use_server() { sync_.base_url.set(server_.url("/")); }

    size_t requests_of(std::string_view path) const {
        size_t n = 0;
        // Requests are counted from the start of the test, not from the last check, so the
        // expected numbers add up over several checks.
        for (const auto& request : server_.received()) n += request.path == path;
        return n;
    }

    int64_t attached_stations() const { return catalog_.station_count.get_untracked(); }

    // A later start: a fresh catalog and synchroniser over the same files.
    void restart() {
        // The old catalog is let go before the same database file is opened again, as it would be
        // when a program ends and starts.
        catalog_ = {};
        // The new catalog and synchroniser hold reactive signals, which are created under the
        // fixture's owner.
        qev_reactive::with_owner(owner_, [&] {
            qev_persistence::StoreConfig config;
            config.path = (dir_ / "lirra.db").string();
            catalog_ = *qevapp::Catalog::open(std::move(config));
            sync_ = qevapp::CatalogSync::create(worker_start());
        });
        // The new synchroniser starts with its own base address, so it has to be pointed at the
        // test's server again.
        use_server();
    }

    // The publication is the installed copy: alone with its manifest in the
    // catalog's directory, kept, attached and answering queries.
    void expect_installed(const Publication& publication, int64_t stations) {
        // The exact set of names also rules out leftovers: a partial download, a kept old copy or
        // journal files.
        EXPECT_EQ(catalog_files(), (std::set<std::string>{"manifest.json", "stations.sqlite"}));
        EXPECT_EQ(file_bytes(catalog_dir() / "stations.sqlite"), publication.database);
        EXPECT_EQ(file_bytes(catalog_dir() / "manifest.json"), publication.manifest_json());
        EXPECT_EQ(sync_.installed.get_untracked(), publication.manifest);
        EXPECT_TRUE(catalog_.attached.get_untracked());
        EXPECT_EQ(attached_stations(), stations);
        // The signals could be right while the database is not attached, so the counts are also
        // queried through the container.
        const auto rows = qevapp::catalog_counts(*catalog_.container);
        EXPECT_TRUE(rows && rows->station_count == stations) << "the copy answers queries";
    }

    // Checks and expects the failure `reason`, with no partial file left.
    void expect_failure(const std::string& reason) {
        // The capture has to exist before the check runs, or the failure's message would be
        // missed.
        qev_test::LogCapture log;
        check();
        EXPECT_EQ(last_status(), CatalogStatus::failed(reason));
        EXPECT_EQ(log.messages("qevapp::sync"),
                  std::vector<std::string>{"catalog sync failed: " + reason});
        EXPECT_FALSE(catalog_files().contains("stations.sqlite.part"));
    }

    TestServer server_;
    // The two publications have 3 and 5 stations, so the attached station count alone tells which
    // of them is in use. They are built under dir_, which belongs to the base class and so exists
    // before these members.
    Publication first_ = publish(dir_ / "pub-a", 3);
    Publication second_ = publish(dir_ / "pub-b", 5, 10);
};

}  // namespace

TEST_F(CatalogSyncTest, FullSyncInstallsAttachesAndKeepsTheManifest) {
    serve(first_);
    use_server();
    check();

    const uint64_t size = first_.database.size();
    ASSERT_EQ(first_.manifest.artifacts.sqlite.size, size);
    // Five is the shortest sequence possible here: checking, downloading 0 bytes, downloading the
    // full size, verifying and up to date. A slower download may report more steps in between.
    ASSERT_GE(statuses_.size(), 5u);
    EXPECT_EQ(statuses_.front(), CatalogStatus::of(Kind::Checking));
    EXPECT_EQ(statuses_[1], CatalogStatus::downloading(0, size));
    // The loop covers what lies between the first download status and the verifying one. With five
    // statuses it runs once, for index 2, which is also the full-size status checked below.
    for (size_t i = 2; i + 2 < statuses_.size(); ++i) {
        EXPECT_EQ(statuses_[i].kind, Kind::Downloading);
        EXPECT_EQ(statuses_[i].total, size);
    }
    EXPECT_EQ(statuses_[statuses_.size() - 2], CatalogStatus::of(Kind::Verifying));
    EXPECT_EQ(statuses_.back(), CatalogStatus::of(Kind::UpToDate));
    EXPECT_EQ(statuses_[statuses_.size() - 3], CatalogStatus::downloading(size, size));

    expect_installed(first_, 3);

    const auto received = server_.received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front().path, "/manifest.json");
    // The manifest is asked for before the artifact, and as JSON.
    EXPECT_EQ(received.front().header("Accept"), "application/json");
}

TEST_F(CatalogSyncTest, SameDigestInAnyCaseDownloadsNothingUnlessTheFileIsGone) {
    serve(first_);
    use_server();
    check();
    ASSERT_EQ(last_status(), CatalogStatus::of(Kind::UpToDate));

    // The publisher now writes the same digest in upper case.
    Publication upper = first_;
    // Only the case of the letters changes; the digest still names the same bytes, so comparing it
    // as plain text would download the file again.
    for (char& c : upper.manifest.artifacts.sqlite.sha256) c = static_cast<char>(std::toupper(c));
    serve(upper);
    // The earlier check's statuses are dropped so that the exact sequence below belongs to the
    // second check alone.
    statuses_.clear();
    check();
    EXPECT_EQ(statuses_, (std::vector<CatalogStatus>{CatalogStatus::of(Kind::Checking),
                                                     CatalogStatus::of(Kind::UpToDate)}));
    // This one request is the first check's download.
    EXPECT_EQ(requests_of("/stations.sqlite"), 1u);
    EXPECT_EQ(sync_.installed.get_untracked(), first_.manifest) << "the kept manifest stays";

    // The kept manifest still matches the published digest, but a match is not enough without the
    // file, so the next check downloads it and the count goes to 2.
    fs::remove(catalog_dir() / "stations.sqlite");
    check();
    EXPECT_EQ(last_status(), CatalogStatus::of(Kind::UpToDate));
    EXPECT_EQ(requests_of("/stations.sqlite"), 2u);
    EXPECT_EQ(file_bytes(catalog_dir() / "stations.sqlite"), first_.database);
}

TEST_F(CatalogSyncTest, WrongBytesFailAndKeepTheOldCopyAttached) {
    serve(first_);
    use_server();
    check();
    ASSERT_EQ(attached_stations(), 3);

    // A new manifest whose artifact does not match what is served.
    Publication lying = second_;
    // The digest has the right length but names other bytes, and the manifest's size still fits
    // what is served, so the digest comparison is what fails. It is written in capitals here and
    // reported in small letters.
    lying.manifest.artifacts.sqlite.sha256 = std::string(64, 'A');
    serve(lying);
    expect_failure(fmt::format("the download does not match the manifest (sha256 {}, wanted {})",
                               sha256_hex(second_.database), std::string(64, 'a')));
    EXPECT_EQ(attached_stations(), 3);
    EXPECT_TRUE(catalog_.attached.get_untracked());
    EXPECT_EQ(file_bytes(catalog_dir() / "stations.sqlite"), first_.database);
    EXPECT_EQ(sync_.installed.get_untracked(), first_.manifest);
    auto rows = qevapp::catalog_counts(*catalog_.container);
    ASSERT_TRUE(rows) << rows.error().display();
    // The failed check must not have detached the old copy, so it is asked through a query as well
    // as through the signals.
    EXPECT_EQ(rows->station_count, 3) << "the old copy still answers queries";
}

// A publication that declares what the application reads otherwise than the
// catalog writer does, or whose file is damaged, fails its check before it
// replaces anything: the installed copy stays attached with its manifest,
// now and after a restart, and the check leaves no file of its own behind.
// Tables the application never reads do not matter.
TEST_F(CatalogSyncTest, ACatalogWithOtherDeclarationsOrDamageFailsAndKeepsTheInstalledCopy) {
    serve(first_);
    use_server();
    check();
    ASSERT_EQ(attached_stations(), 3);
    const std::string unreadable = "stations.sqlite.part: the catalog cannot be read: ";
    // Overwrites the pages of an index no statement of the check reads.
    auto overwrite_index = [](const fs::path& file) {
        // It stays 0 if the index is not found, and the check below then stops before anything is
        // written.
        int64_t root = 0;
        {
            // The inner block closes the database before the file is written directly, so SQLite
            // has no open connection to it during the damage.
            qev_persistence::StoreConfig config;
            config.path = file.string();
            config.journal_mode = 0;
            auto db = qev_persistence::SqliteDriver::open(config);
            ASSERT_TRUE(db);
            ASSERT_TRUE((*db)->query(
                "SELECT rootpage FROM sqlite_master WHERE name = 'stations_by_curation'", {},
                [&](const qev_persistence::Row& row) {
                    root = qev_model::catalog_rows::integer_at(row, 0);
                }));
        }
        // SQLite numbers its pages from 1, and page 1 holds the file header and the schema, which
        // must stay intact for the file to open as a catalog.
        ASSERT_GT(root, 1);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string garbage(4096, '\x5a');
        // Page n starts at byte (n - 1) * 4096 for pages of 4096 bytes; page 5, for example,
        // starts at byte 16384.
        ASSERT_EQ(::pwrite(fd, garbage.data(), garbage.size(), (root - 1) * 4096),
                  static_cast<ssize_t>(garbage.size()));
        ::close(fd);
    };
    // Each case alters a good catalog in one way. Most statements make the declaration differ; the
    // case of NULL names under the catalog's declaration edits the stored schema, empties the
    // names and puts the declaration back, so the text matches and quick_check has to find the
    // NULLs.
    const struct {
        const char* name;
        std::string sql;
        std::string reason;  // what the reason says after the file's name
        // Without a function here the file is published as the SQL left it; the case of the
        // overwritten pages uses it because such damage cannot be made with SQL.
        std::function<void(const fs::path&)> damage = {};
    } cases[] = {
        {"stations without uuid and name", wrong_station_columns,
         "the table stations is not declared as the catalog's"},
        {"streams without label", "ALTER TABLE station_streams DROP COLUMN label;",
         "the table station_streams is not declared as the catalog's"},
        {"languages linked by another column",
         "ALTER TABLE station_languages RENAME COLUMN station_uuid TO station;",
         "the table station_languages is not declared as the catalog's"},
        {"a full-text index without tags",
         "DROP TABLE stations_fts; CREATE VIRTUAL TABLE stations_fts USING fts5(name);",
         "the table stations_fts is not declared as the catalog's"},
        {"a name made when it is read",
         "ALTER TABLE stations RENAME COLUMN name TO name0; ALTER TABLE stations ADD COLUMN name "
         "TEXT GENERATED ALWAYS AS (printf('%.*c', 100000, 'x') || name0) VIRTUAL;",
         "the table stations is not declared as the catalog's"},
        {"names that may be NULL, and are",
         "CREATE TABLE s2 AS SELECT * FROM stations; DROP TABLE stations; CREATE TABLE stations "
         "(uuid BLOB, name TEXT, url TEXT, url_resolved TEXT, homepage TEXT, favicon TEXT, country "
         "TEXT, countrycode TEXT, state TEXT, languagecodes TEXT, votes INTEGER, codec TEXT, "
         "bitrate INTEGER, hls INTEGER, lastcheckok INTEGER, clickcount INTEGER, curation REAL, "
         "r_nature TEXT); INSERT INTO stations (rowid, uuid) SELECT rowid, uuid FROM s2; DROP "
         "TABLE s2;",
         "the table stations is not declared as the catalog's"},
        {"NULL names under the catalog's declaration",
         "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, ' name TEXT NOT "
         "NULL,', ' name TEXT,') WHERE name = 'stations'; PRAGMA writable_schema = RESET; UPDATE "
         "stations SET name = NULL; PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = "
         "replace(sql, ' name TEXT,', ' "
         "name TEXT NOT NULL,') WHERE name = 'stations'; PRAGMA writable_schema = OFF;",
         "quick_check: NULL value in stations.name"},
        {"a view in place of the tag table",
         "ALTER TABLE tags RENAME TO tag_rows; CREATE VIEW tags AS SELECT * FROM tag_rows;",
         "the catalog has no table tags"},
        {"a trigger on the stations",
         "CREATE TRIGGER on_station AFTER DELETE ON stations BEGIN SELECT 1; END;",
         "the trigger on_station on stations is not part of the catalog"},
        {"an index of its own on the stations",
         "CREATE INDEX stations_by_long_name ON stations (printf('%.*c', 100000, 'x') || name);",
         "the index stations_by_long_name on stations is not part of the catalog"},
        {"summary counts declared otherwise",
         "DROP TABLE summary_counts; CREATE TABLE summary_counts (list, position, key, label, "
         "count);",
         "the table summary_counts is not declared as the catalog's"},
        {"ranked search answers declared otherwise",
         "DROP TABLE ranked_search_answers; CREATE TABLE ranked_search_answers (token, station, "
         "position);",
         "the table ranked_search_answers is not declared as the catalog's"},
        {"overwritten pages", "", "quick_check: ", overwrite_index},
        {"a write-ahead log asked for", "PRAGMA journal_mode = WAL;",
         "it is not in the rollback journal form"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Each case gets a directory of its own. The altered file reaches the file check, as the
        // expected reasons show, so it does not already fail on its digest.
        serve(publish_altered(dir_ / ("hostile-" + std::to_string(i)), cases[i].sql, 2,
                              cases[i].damage));
        qev_test::LogCapture log;
        check();
        const CatalogStatus status = last_status();
        ASSERT_EQ(status.kind, Kind::Failed);
        const std::string& reason = cases[i].reason;
        // Three forms of reason are compared: a missing table follows the file's name directly, a
        // reason ending in ": " is a beginning whose rest is SQLite's own text, and the others
        // match in full after the common opening.
        if (reason.starts_with("the catalog has no table")) {
            EXPECT_EQ(status.reason, "stations.sqlite.part: " + reason);
        } else if (reason.ends_with(": ")) {
            EXPECT_TRUE(status.reason.starts_with(unreadable + reason)) << status.reason;
        } else {
            EXPECT_EQ(status.reason, unreadable + reason);
        }
        // The first publication has to be whole after each case, which also gives the next case
        // the same starting point.
        expect_installed(first_, 3);
    }

    // The kept manifest and copy must also work for a later start, which reads them from the files
    // and not from memory.
    restart();
    qevapp::attach_installed_catalog(sync_, catalog_);
    EXPECT_EQ(attached_stations(), 3);
    EXPECT_EQ(sync_.installed.get_untracked(), first_.manifest);
    EXPECT_EQ(file_bytes(catalog_dir() / "manifest.json"), first_.manifest_json());
}

// Tables, views and triggers the application never reads may come with a
// catalog, and a catalog of a writer that stored no summary installs.
TEST_F(CatalogSyncTest, WhatTheApplicationNeverReadsMayStay) {
    // The table has a generated column and a trigger, things that make the check fail on the
    // catalog's own tables; here they belong to a table the application does not use.
    const Publication extra = publish_altered(
        dir_ / "extra",
        "CREATE TABLE notes (text TEXT GENERATED ALWAYS AS ('x') VIRTUAL, n INTEGER); "
        "CREATE VIEW note_view AS SELECT * FROM notes; CREATE TRIGGER on_note AFTER INSERT ON "
        "notes BEGIN SELECT 1; END;",
        4);
    serve(extra);
    use_server();
    check();
    EXPECT_EQ(last_status(), CatalogStatus::of(Kind::UpToDate)) << last_status().reason;
    // The three publications of this test have 4, 2 and 3 stations, so each count shows that its
    // own copy was installed and not the one before.
    EXPECT_EQ(attached_stations(), 4);

    serve(publish(dir_ / "older", {station(1, "One"), station(2, "Two")},
                  qevapp::catalog_writer::WriteOptions{"2026-01-01T00:00:00Z", 1000,
                                                       qevapp::catalog_writer::Summary::Omitted}));
    check();
    EXPECT_EQ(last_status(), CatalogStatus::of(Kind::UpToDate)) << last_status().reason;
    EXPECT_EQ(attached_stations(), 2);

    // A writer that stored its search answers without their list order.
    serve(publish_altered(dir_ / "unordered", "DROP TABLE ranked_search_answers;", 3));
    check();
    EXPECT_EQ(last_status(), CatalogStatus::of(Kind::UpToDate)) << last_status().reason;
    // Leaving out ranked_search_answers is accepted, while the test above rejects the same table
    // when it is declared differently: it may be absent, but if present it must have the right
    // form.
    EXPECT_EQ(attached_stations(), 3);
}

// A replacement cut short between its renames leaves the installed copy as
// "stations.sqlite.old"; the next start puts it back, with its manifest.
TEST_F(CatalogSyncTest, StartPutsBackTheCopyAnInterruptedReplacementKept) {
    serve(first_);
    use_server();
    check();
    ASSERT_EQ(attached_stations(), 3);
    for (const bool new_copy_in_place : {false, true}) {
        SCOPED_TRACE(new_copy_in_place ? "the new copy in place" : "no copy in place");
        // This makes the state by hand that an interrupted replacement leaves. The second round
        // can rename the file again because the first round's start has put it back.
        fs::rename(catalog_dir() / "stations.sqlite", catalog_dir() / "stations.sqlite.old");
        if (new_copy_in_place) {
            // The new bytes stand under the final name while manifest.json still describes the
            // first publication. The kept old copy must win, or the manifest would describe
            // another file.
            std::ofstream(catalog_dir() / "stations.sqlite", std::ios::binary) << second_.database;
        }
        restart();
        qevapp::attach_installed_catalog(sync_, catalog_);
        // The old name is gone after the start, so a second start would find an ordinary installed
        // copy.
        EXPECT_EQ(catalog_files(), (std::set<std::string>{"manifest.json", "stations.sqlite"}));
        EXPECT_EQ(file_bytes(catalog_dir() / "stations.sqlite"), first_.database);
        EXPECT_EQ(sync_.installed.get_untracked(), first_.manifest);
        EXPECT_EQ(attached_stations(), 3);
    }
}

TEST_F(CatalogSyncTest, FailedChecksNameTheirCause) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string reason;
        bool prefix_only = false;  // the reason only begins so
    };
    const std::string partial = "stations.sqlite.part";
    // Serves a good publication with one change in its manifest. It sets the artifact's answer
    // too, so a case that needs another artifact has to set it after this call.
    auto manifest_with = [&](auto change) {
        Publication p = first_;
        change(p.manifest);
        serve(p);
    };
    fs::path not_catalog = dir_ / "plain.sqlite";
    const Case cases[] = {
        {"manifest 404", [&] { server_.respond("/manifest.json", 404, {}, "gone"); },
         "manifest.json: HTTP 404"},
        {"closed port",
         [&] { sync_.base_url.set(fmt::format("http://127.0.0.1:{}", TestServer::closed_port())); },
         "manifest.json: Connect"},
        {"empty digest", [&] { manifest_with([](auto& m) { m.artifacts.sqlite.sha256.clear(); }); },
         "the manifest names no sqlite artifact"},
        {"unreadable manifest",
         [&] { server_.respond("/manifest.json", 200, {}, R"({"count": "many"})"); },
         "the manifest is not readable: invalid type: string \"many\", expected u64 at line 1 "
         "column 17"},
        {"artifact 404",
         [&] {
             // Nothing is changed here; the call puts back the good manifest that the case before
             // replaced with an unreadable one.
             manifest_with([](auto&) {});
             server_.respond("/stations.sqlite", 404, {}, "no");
         },
         "stations.sqlite: HTTP 404"},
        {"more bytes than the manifest says",
         [&] {
             Publication p = first_;
             // The limit is smaller than the database, so the download is stopped as soon as it
             // passes the size the manifest gives.
             p.manifest.artifacts.sqlite.size = 1000;
             serve(p);
         },
         "Io(\"more bytes than the manifest's size of 1000\")"},
        {"matching bytes that are no database",
         [&] {
             manifest_with([](auto& m) {
                 // The digest fits the served text, so the download itself passes and the failure
                 // has to come from looking at the file.
                 m.artifacts.sqlite.sha256 = sha256_hex("not sqlite");
                 // The declared size of 0 does not act as a limit: the 10 bytes of "not sqlite"
                 // get through to the file check, which the expected reason shows.
                 m.artifacts.sqlite.size = 0;
             });
             server_.respond("/stations.sqlite", 200, {}, "not sqlite");
         },
         partial + ": not an SQLite database"},
        {"a database without the catalog's tables",
         [&] {
             {
                 // The inner block closes the database, so the file is complete when its bytes are
                 // read for the digest.
                 qev_persistence::StoreConfig config;
                 config.path = not_catalog.string();
                 config.journal_mode = 0;
                 auto db = qev_persistence::SqliteDriver::open(config);
                 ASSERT_TRUE(db);
                 // The stations table here is wrong as well, but the missing tags table is what
                 // the check reports.
                 ASSERT_TRUE((*db)->execute_batch("CREATE TABLE stations (uuid BLOB);"));
             }
             const std::string bytes = file_bytes(not_catalog);
             manifest_with([&](auto& m) {
                 m.artifacts.sqlite.sha256 = sha256_hex(bytes);
                 m.artifacts.sqlite.size = bytes.size();
             });
             server_.respond("/stations.sqlite", 200, {}, bytes);
         },
         partial + ": the catalog has no table tags"},
        {"manifest over 1 MiB",
         [&] {
             // The padding alone is 1 << 20 = 1,048,576 bytes, and the text around it takes the
             // answer past 1 MiB.
             server_.respond("/manifest.json", 200, {},
                             "{\"pad\": \"" + std::string(1 << 20, 'x') + "\"}");
         },
         "manifest.json: Io(", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The base is set before the case is arranged, because the closed port case replaces it
        // and must not affect the cases after it.
        use_server();
        c.arrange();
        qev_test::LogCapture log;
        check();
        const CatalogStatus status = last_status();
        ASSERT_EQ(status.kind, Kind::Failed);
        // The text after this beginning comes from a lower layer, so it is not compared word for
        // word.
        if (c.prefix_only) {
            EXPECT_TRUE(status.reason.starts_with(c.reason)) << status.reason;
        } else {
            EXPECT_EQ(status.reason, c.reason);
        }
        EXPECT_EQ(log.messages("qevapp::sync"),
                  std::vector<std::string>{"catalog sync failed: " + status.reason});
        EXPECT_FALSE(catalog_files().contains("stations.sqlite.part"));
        // No check in this test succeeds, so neither a copy nor a partial file may be there after
        // any of the cases.
        EXPECT_FALSE(catalog_files().contains("stations.sqlite"));
        EXPECT_FALSE(catalog_.attached.get_untracked());
    }
}

TEST_F(CatalogSyncTest, SlowDownloadReportsProgressWhileItStreams) {
    const std::string& bytes = first_.database;
    const size_t half = bytes.size() / 2;
    std::mutex mutex;
    std::condition_variable seen_half;
    bool half_seen = false;
    // The manifest gives the total size; the artifact goes out in chunks without a length of its
    // own, so the progress below takes its total from the manifest.
    server_.respond("/manifest.json", 200, {}, first_.manifest_json());
    server_.on("/stations.sqlite", [&](ServerExchange& exchange) {
        exchange.send_chunked_head(200);
        // The server holds the second half back until the test has seen the first one as a status;
        // otherwise a fast download could finish between two progress reports.
        exchange.send_chunk(std::string_view(bytes).substr(0, half));
        std::unique_lock lock(mutex);
        // The predicate covers a wake-up without cause and a notice given before the wait began.
        // The limit of 20 seconds is below the test's own 30, so the server's thread lets go first
        // if the status does not come.
        seen_half.wait_for(lock, std::chrono::seconds(20), [&] { return half_seen; });
        exchange.send_chunk(std::string_view(bytes).substr(half));
        exchange.end_chunks();
    });
    use_server();
    // The check is only started here; the loop below turns the queue itself so that it can look at
    // the status between turns.
    sync_.check(catalog_);
    // The first progress poll that shows the first half lets the rest go.
    ASSERT_TRUE(queue_.run_until(
        [&] {
            // The flag is shared with the server's thread, so it is set under the mutex that the
            // wait uses.
            if (last_status() == CatalogStatus::downloading(half, bytes.size())) {
                std::lock_guard lock(mutex);
                half_seen = true;
                seen_half.notify_all();
            }
            return !sync_.busy.get_untracked();
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(last_status(), CatalogStatus::of(Kind::UpToDate));
    EXPECT_TRUE(std::ranges::find(statuses_, CatalogStatus::downloading(half, bytes.size())) !=
                statuses_.end());
    EXPECT_EQ(attached_stations(), 3);
}

TEST_F(CatalogSyncTest, CheckWhileBusyChangesNothing) {
    serve(first_);
    use_server();
    sync_.check(catalog_);
    // The first check has started but the queue has not been run, so it is surely still under way
    // when the second one is asked for.
    ASSERT_TRUE(sync_.busy.get_untracked());
    const auto before = statuses_;
    // Task ids come from one counter: a finished task spawned on either side
    // shows whether the second check spawned one.
    auto next_task_id = [] {
        return qev_core::present::spawn(
            [](qev_core::present::Context&) { return qev_core::present::Poll::Ready; });
    };
    // With the probe's id n, the next probe gets n + 1 if the second check spawned nothing; a task
    // of its own would have taken that number and pushed the probe to n + 2.
    const uint64_t id = next_task_id();
    sync_.check(catalog_);
    EXPECT_EQ(statuses_, before);
    EXPECT_EQ(next_task_id(), id + 1) << "no task was spawned";
    ASSERT_TRUE(run_check());
    // Both calls together led to a single request for the manifest, the first check's.
    EXPECT_EQ(requests_of("/manifest.json"), 1u);
    EXPECT_EQ(last_status(), CatalogStatus::of(Kind::UpToDate));
}

TEST_F(CatalogSyncTest, ArtifactNamesAreTheLastPlainSegmentAndTravelEncoded) {
    struct Case {
        std::string path;
        std::string fetched;
    };
    const Case cases[] = {
        {"a/b/c.sqlite", "/c.sqlite"},
        {"dir/", "/stations.sqlite"},
        {"", "/stations.sqlite"},
        {"../..", "/stations.sqlite"},
        {"x/.", "/stations.sqlite"},
        {"a\\..\\b", "/stations.sqlite"},
        {std::string("evil\0name", 9), "/stations.sqlite"},
        {"line\nbreak", "/stations.sqlite"},
        {"my cat?.sqlite", "/my%20cat%3F.sqlite"},
    };
    // The last segment of the path names the file to fetch, so "a/b/c.sqlite" asks for
    // "/c.sqlite". Where that segment is empty, made of dots, or holds a backslash, a nul or a
    // line break, the name falls back to "stations.sqlite". The nul case gives its length, 9, or
    // the string would end after "evil".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The digest is the same in each round, so with the file still there the check would find
        // nothing to download and the name would not be used.
        fs::remove(catalog_dir() / "stations.sqlite");
        Publication p = first_;
        p.manifest.artifacts.sqlite.path = c.path;
        serve(p, c.fetched);
        use_server();
        check();
        EXPECT_EQ(last_status(), CatalogStatus::of(Kind::UpToDate)) << last_status().reason;
        const auto received = server_.received();
        ASSERT_FALSE(received.empty());
        // The space and the question mark travel as %20 and %3F; a bare question mark would begin
        // the query part of the address and cut the name short.
        EXPECT_EQ(received.back().target, c.fetched);
        // The published name matters for the request alone: the installed file is called
        // "stations.sqlite" whatever the manifest says.
        EXPECT_EQ(catalog_files(), (std::set<std::string>{"manifest.json", "stations.sqlite"}));
    }
}

TEST_F(CatalogSyncTest, InstallRemovesTheOldCopysJournalFiles) {
    serve(first_);
    use_server();
    check();
    // SQLite looks for these names beside a database when it opens it. Left beside the new copy, a
    // journal of the old one could be taken for its own.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::ofstream(catalog_dir() / (std::string("stations.sqlite") + suffix)) << "stale garbage";
    }
    serve(second_);
    check();
    EXPECT_EQ(last_status(), CatalogStatus::of(Kind::UpToDate)) << last_status().reason;
    // None of the three stale files is in the set, and the new copy is attached with its 5
    // stations.
    EXPECT_EQ(catalog_files(), (std::set<std::string>{"manifest.json", "stations.sqlite"}));
    EXPECT_EQ(attached_stations(), 5);
    EXPECT_EQ(sync_.installed.get_untracked(), second_.manifest);
}

TEST_F(CatalogSyncTest, WorkerThatCannotStartIsAFailedCheck) {
    serve(first_);
    use_server();
    // The start throws as std::thread does when the system has no thread to give, so the failure
    // comes before the worker's job runs.
    start_worker_ = [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    check();
    ASSERT_EQ(last_status().kind, Kind::Failed);
    // The rest of the message is the system's own wording, so only its beginning is compared.
    EXPECT_TRUE(last_status().reason.starts_with("failed to spawn thread: "))
        << last_status().reason;
    // The artifact is requested from the worker, so without one the server sees no request for it.
    EXPECT_EQ(requests_of("/stations.sqlite"), 0u);
    EXPECT_FALSE(catalog_files().contains("stations.sqlite.part"));
}

// The install's slow steps run on workers while the check waits without
// holding its thread: first the new copy's file check with its counts (the
// installed copy untouched meanwhile), then the old copy's removal and the
// manifest's write (the new copy attached, the old one still kept).
TEST_F(CatalogSyncTest, InstallWaitsForItsWorkersWithoutHoldingTheCheck) {
    // A file base copies from a local directory and asks for no download worker here, so the first
    // job held below is the file check.
    sync_.base_url.set("file://" + first_.dir.string());
    check();
    ASSERT_EQ(attached_stations(), 3);

    std::vector<std::function<void()>> held;
    // The jobs are stored and not run, which freezes the install at each worker step so the state
    // in between can be examined.
    start_worker_ = [&](std::function<void()> job) { held.push_back(std::move(job)); };
    sync_.base_url.set("file://" + second_.dir.string());
    sync_.check(catalog_);
    ASSERT_EQ(held.size(), 1u) << "the file check runs on a worker";
    EXPECT_EQ(last_status(), CatalogStatus::of(Kind::Verifying));
    EXPECT_TRUE(sync_.busy.get_untracked());
    EXPECT_EQ(catalog_files(),
              (std::set<std::string>{"manifest.json", "stations.sqlite", "stations.sqlite.part"}));
    // The partial file stands beside the installed copy, which keeps its bytes and stays attached
    // until the new one has passed its check.
    EXPECT_EQ(file_bytes(catalog_dir() / "stations.sqlite"), first_.database);
    EXPECT_EQ(attached_stations(), 3);

    // The job runs on a thread of its own, as it would in the application, and is joined so that
    // its result is ready before the queue runs.
    std::thread(held[0]).join();
    queue_.run_all();
    EXPECT_TRUE(sync_.busy.get_untracked());
    ASSERT_EQ(held.size(), 2u) << "the old copy's removal and the manifest run on a worker";
    // The new copy is attached before its manifest is written. The kept old copy covers this gap:
    // while "stations.sqlite.old" exists, the manifest on disk still describes that file.
    EXPECT_EQ(attached_stations(), 5);
    EXPECT_EQ(catalog_files(),
              (std::set<std::string>{"manifest.json", "stations.sqlite", "stations.sqlite.old"}));
    EXPECT_EQ(file_bytes(catalog_dir() / "manifest.json"), first_.manifest_json());
    EXPECT_EQ(sync_.installed.get_untracked(), first_.manifest);
    // The check is not reported as up to date until the manifest is written, since a stop at this
    // point would bring the old copy back.
    EXPECT_EQ(last_status(), CatalogStatus::of(Kind::Verifying));

    std::thread(held[1]).join();
    // After the second job the check can finish: the old copy is gone and the new manifest is both
    // on disk and in the signal.
    ASSERT_TRUE(run_check());
    EXPECT_EQ(last_status(), CatalogStatus::of(Kind::UpToDate));
    EXPECT_EQ(catalog_files(), (std::set<std::string>{"manifest.json", "stations.sqlite"}));
    EXPECT_EQ(file_bytes(catalog_dir() / "manifest.json"), second_.manifest_json());
    EXPECT_EQ(sync_.installed.get_untracked(), second_.manifest);
    // The counts read by the file check are the ones the attached copy gives.
    auto counted = qevapp::catalog_counts(*catalog_.container);
    ASSERT_TRUE(counted) << counted.error().display();
    EXPECT_EQ(attached_stations(), counted->station_count);
    // The catalog's lists were filled from the counts of the file check; they are compared with a
    // fresh query so that the two cannot drift apart.
    EXPECT_EQ(catalog_.countries.get_untracked(), counted->countries);
    EXPECT_EQ(catalog_.tags.get_untracked(), counted->tags);
    EXPECT_EQ(catalog_.languages.get_untracked(), counted->languages);
}

// An install worker that cannot start ends the check as its step's other
// failures do: before the replacement nothing installed is touched; after
// the attachment the old copy stays kept with its manifest, so the next
// start puts it back.
TEST_F(CatalogSyncTest, InstallWorkersThatCannotStartFailTheCheck) {
    serve(first_);
    use_server();
    check();
    ASSERT_EQ(attached_stations(), 3);
    // This is served over HTTP, so the first worker start is the download's, the second the file
    // check's and the third the manifest's.
    serve(second_);
    const struct {
        const char* name;
        size_t failing;  // the worker start that fails, 0 being the download's
        int64_t attached;
        std::set<std::string> files;
    } cases[] = {
        {"the file check", 1, 3, {"manifest.json", "stations.sqlite"}},
        {"the manifest", 2, 5, {"manifest.json", "stations.sqlite", "stations.sqlite.old"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t started = 0;
        start_worker_ = [&](std::function<void()> job) {
            // The count is compared before it goes up: with failing = 1, the start numbered 0 goes
            // through and the next one throws.
            if (started++ == c.failing) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            // The other starts run on real threads, so the install really reaches the step whose
            // worker fails.
            qevapp::start_detached_thread(std::move(job));
        };
        qev_test::LogCapture log;
        check();
        ASSERT_EQ(last_status().kind, Kind::Failed);
        EXPECT_TRUE(last_status().reason.starts_with("failed to spawn thread: "))
            << last_status().reason;
        EXPECT_EQ(log.messages("qevapp::sync"),
                  std::vector<std::string>{"catalog sync failed: " + last_status().reason});
        EXPECT_EQ(catalog_files(), c.files);
        // In the second case 5 stations are attached although the check failed: the new copy was
        // already in place when the manifest's worker could not start.
        EXPECT_EQ(attached_stations(), c.attached);
        // The manifest, in memory and on disk, stays the first one in both cases, so it fits the
        // copy that the restart below attaches.
        EXPECT_EQ(sync_.installed.get_untracked(), first_.manifest);
        EXPECT_EQ(file_bytes(catalog_dir() / "manifest.json"), first_.manifest_json());

        // The restart also brings both cases back to the same state, so the second one begins with
        // the first publication installed.
        restart();
        qevapp::attach_installed_catalog(sync_, catalog_);
        EXPECT_EQ(catalog_files(), (std::set<std::string>{"manifest.json", "stations.sqlite"}));
        EXPECT_EQ(file_bytes(catalog_dir() / "stations.sqlite"), first_.database);
        EXPECT_EQ(sync_.installed.get_untracked(), first_.manifest);
        EXPECT_EQ(attached_stations(), 3);
    }
}

// When the new copy cannot take the installed one's place, or cannot be
// attached there, the check fails and the old copy is back in place,
// attached, with its manifest kept; a restart finds it so too.
TEST_F(CatalogSyncTest, AReplacementThatFailsPutsTheOldCopyBack) {
    sync_.base_url.set("file://" + first_.dir.string());
    check();
    ASSERT_EQ(attached_stations(), 3);
    // This is the file the install has already checked but not yet moved into place; the cases
    // below change it in that gap.
    const fs::path partial = catalog_dir() / "stations.sqlite.part";
    const struct {
        const char* name;
        // One case removes the checked file, so its rename fails. The other fills it with 8192
        // letters, so the rename works and the attachment fails, which means the old copy has to
        // be moved back.
        std::function<void()> spoil;  // after the file check, before the replacement
        std::string reason;
    } cases[] = {
        {"the new copy's rename", [&] { fs::remove(partial); },
         catalog_dir().string() + ": No such file or directory"},
        {"the new copy's attachment",
         [&] { std::ofstream(partial, std::ios::binary) << std::string(8192, 'x'); },
         "Driver: file is not a database in `ATTACH DATABASE ? AS catalog`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::function<void()>> held;
        start_worker_ = [&](std::function<void()> job) { held.push_back(std::move(job)); };
        sync_.base_url.set("file://" + second_.dir.string());
        qev_test::LogCapture log;
        sync_.check(catalog_);
        ASSERT_EQ(held.size(), 1u);
        // The file check passes here, but its result waits in the queue until run_check(), which
        // leaves room to spoil the file in between.
        std::thread(held[0]).join();
        c.spoil();
        ASSERT_TRUE(run_check());
        EXPECT_EQ(last_status().kind, Kind::Failed);
        EXPECT_EQ(last_status().reason, c.reason);
        // The second worker would remove the old copy and write the new manifest; it must not be
        // asked for when the replacement fails.
        EXPECT_EQ(held.size(), 1u) << "nothing is kept for a copy that is not in place";
        expect_installed(first_, 3);

        // The replaced starter refers to this round's list of jobs, so the real one is put back
        // before that list goes out of scope.
        start_worker_ = qevapp::start_detached_thread;
        restart();
        qevapp::attach_installed_catalog(sync_, catalog_);
        EXPECT_EQ(catalog_files(), (std::set<std::string>{"manifest.json", "stations.sqlite"}));
        EXPECT_EQ(sync_.installed.get_untracked(), first_.manifest);
        EXPECT_EQ(attached_stations(), 3);
    }
}

// A kill at any file step of an install leaves files from which the next
// start attaches a copy under the manifest that names it: the old copy with
// its manifest before the install's commit, the new one with its own after.
// Each round runs the install in a child process that a kill point ends.
TEST_F(CatalogSyncTest, AKillAtAnyFileStepOfTheInstallLeavesTheManifestOfTheCopyInPlace) {
    const fs::path dir = catalog_dir();
    // Runs a whole install in this process, where no kill point is armed, to set the starting
    // state of a round.
    auto install = [&](const Publication& publication) {
        sync_.base_url.set("file://" + publication.dir.string());
        check();
        ASSERT_EQ(sync_.installed.get_untracked(), publication.manifest);
    };
    // The manifest the start reads and the copy it attaches, by the start's
    // own rules: what is kept as "stations.sqlite.old" goes back under the
    // kept manifest; else a new manifest beside the kept one takes its place.
    auto digest_of = [](const fs::path& file) {
        auto manifest = qevapp::parse_manifest(file_bytes(file));
        // An unreadable manifest gives a text that no digest can equal, so the comparison below
        // fails and names the file.
        return manifest ? manifest->artifacts.sqlite.sha256 : "unreadable " + file.string();
    };
    auto settled_pair = [&]() -> std::pair<std::string, std::string> {
        // The kept old copy decides first: while it exists, a manifest.json.new beside it does not
        // count, because that one describes the new copy.
        const bool kept = fs::exists(dir / "stations.sqlite.old");
        const fs::path copy = kept ? dir / "stations.sqlite.old" : dir / "stations.sqlite";
        const fs::path manifest = !kept && fs::exists(dir / "manifest.json.new")
                                      ? dir / "manifest.json.new"
                                      : dir / "manifest.json";
        // The first value is computed from the copy's bytes and the second read from the manifest,
        // so they are equal only if the manifest describes that very file.
        return {sha256_hex(file_bytes(copy)), digest_of(manifest)};
    };
    install(first_);
    std::set<std::string> seen;  // the copies kills left in place
    size_t point = 0;
    for (;; ++point) {
        SCOPED_TRACE("kill point " + std::to_string(point));
        // A bound in case the child is killed in each round without ever getting through the
        // install.
        ASSERT_LT(point, 100u) << "the install never ends";
        sync_.base_url.set("file://" + second_.dir.string());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child arms its own kill point, so the parent is untouched. It leaves through _exit,
        // which skips the clean-up of the test and its fixture; otherwise the child would run the
        // parent's clean-up on the same directory.
        if (child == 0) {
            arm_kill_point(point);
            sync_.check(catalog_);
            ::_exit(run_check() && last_status().kind == Kind::UpToDate ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // An exit status of 0 means that the install finished before reaching the armed step, so
        // the steps before this number were all covered.
        if (WEXITSTATUS(status) == 0) break;  // the install ran past its last step
        // A status of 1 would be a check that failed by itself and not a kill, which this test
        // does not expect.
        ASSERT_EQ(WEXITSTATUS(status), killed_at_file_step);

        const auto [copy, manifest] = settled_pair();
        // The pair is worked out before the restart touches the files, so it shows what the kill
        // itself left behind.
        EXPECT_EQ(copy, manifest) << "before the restart";
        // The parent's catalog was opened before the child changed the files, so it is opened
        // afresh, as after a real kill.
        restart();
        qevapp::attach_installed_catalog(sync_, catalog_);
        const auto installed = sync_.installed.get_untracked();
        ASSERT_TRUE(installed);
        EXPECT_EQ(sha256_hex(file_bytes(dir / "stations.sqlite")),
                  installed->artifacts.sqlite.sha256)
            << "after the restart";
        EXPECT_EQ(attached_stations(), *installed == second_.manifest ? 5 : 3);
        for (const char* gone : {"stations.sqlite.old", "manifest.json.new"}) {
            EXPECT_FALSE(fs::exists(dir / gone)) << gone;
        }
        // Records which side of the commit the kill fell on; the end of the test asks for both.
        seen.insert(*installed == second_.manifest ? "new" : "old");
        // If the new copy won, the first one is installed again, so the next round runs the same
        // install from the same state and its steps keep their numbers.
        if (*installed == second_.manifest) install(first_);
    }
    EXPECT_GE(point, 5u) << "every file step of the install is a kill point";
    // With one side missing, the kills would not have covered both the steps before the commit and
    // those after it.
    EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

TEST_F(CatalogSyncTest, FileAndAssetBasesInstallFromLocalCopies) {
    sync_.base_url.set("file://" + first_.dir.string());
    check();
    EXPECT_EQ(last_status(), CatalogStatus::of(Kind::UpToDate)) << last_status().reason;
    EXPECT_EQ(attached_stations(), 3);
    EXPECT_EQ(catalog_files(), (std::set<std::string>{"manifest.json", "stations.sqlite"}));

    // Bundled files are found through the asset roots.
    fs::create_directories(dir_ / "assets" / "catalog");
    std::ofstream(dir_ / "assets" / "catalog" / "manifest.json", std::ios::binary)
        << second_.manifest_json();
    std::ofstream(dir_ / "assets" / "catalog" / "stations.sqlite", std::ios::binary)
        << second_.database;
    // The asset root points at the files written above; the two slashes at the end of the base
    // below do not become part of the path.
    ScopedEnv asset_root("QEV_ASSET_ROOT", (dir_ / "assets").string());
    sync_.base_url.set("asset://catalog//");
    check();
    EXPECT_EQ(last_status(), CatalogStatus::of(Kind::UpToDate)) << last_status().reason;
    EXPECT_EQ(attached_stations(), 5);
    EXPECT_EQ(file_bytes(catalog_dir() / "stations.sqlite"), second_.database);

    // The form without slashes after the colon is read as an asset base too, and the reason names
    // the path within the assets.
    sync_.base_url.set("asset:elsewhere");
    check();
    EXPECT_EQ(last_status(), CatalogStatus::failed("no bundled asset elsewhere/manifest.json"));
    sync_.base_url.set("file://" + (dir_ / "nowhere").string());
    check();
    EXPECT_EQ(last_status(), CatalogStatus::failed((dir_ / "nowhere" / "manifest.json").string() +
                                                   ": No such file or directory"));
    EXPECT_EQ(attached_stations(), 5) << "failures leave the installed copy";
}

TEST(CatalogSource, BasesChooseTheirPublisher) {
    struct Case {
        std::string base;
        CatalogSource source;
    };
    const Case cases[] = {
        {"https://pub.example/data", {CatalogSource::Kind::Http, "https://pub.example/data/"}},
        {" https://pub.example/data/ ", {CatalogSource::Kind::Http, "https://pub.example/data/"}},
        {"", {CatalogSource::Kind::Http, "/"}},
        {"asset:", {CatalogSource::Kind::Asset, ""}},
        {"asset:///catalog/", {CatalogSource::Kind::Asset, "catalog"}},
        {"file:///srv/catalog", {CatalogSource::Kind::File, "/srv/catalog"}},
        {"file://", {CatalogSource::Kind::File, ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qevapp::catalog_source(c.base), c.source) << c.base;
    }
}

TEST_F(CatalogSyncTest, StartAttachesTheInstalledCopyThenChecks) {
    serve(first_);
    use_server();
    check();
    ASSERT_EQ(attached_stations(), 3);

    restart();
    // The task's id is kept so that the wait below can tell when the start itself is over, apart
    // from the check it begins.
    const uint64_t start = qev_core::present::spawn(qevapp::catalog_start_task(sync_, catalog_));
    // The start waits 1 ms on the clock before it attaches and checks.
    queue_.run_all();
    // The queue has run but the test's clock has not moved, so the start is still waiting and has
    // touched nothing.
    EXPECT_EQ(sync_.installed.get_untracked(), std::nullopt);
    EXPECT_FALSE(sync_.busy.get_untracked());
    queue_.advance(1);
    EXPECT_EQ(sync_.installed.get_untracked(), first_.manifest);
    // One step of the clock is enough for both: the installed copy is attached and the check is
    // under way.
    EXPECT_TRUE(sync_.busy.get_untracked());
    // The start task and the check end separately, so the wait asks for both.
    ASSERT_TRUE(queue_.run_until(
        [&] { return !qev_core::present::task_exists(start) && !sync_.busy.get_untracked(); },
        std::chrono::seconds(30)));
    EXPECT_EQ(sync_.installed.get_untracked(), first_.manifest);
    EXPECT_EQ(attached_stations(), 3);
    EXPECT_EQ(last_status(), CatalogStatus::of(Kind::UpToDate));
    // The one download is the first check's; the check after the restart matched the digest and
    // fetched the manifest alone.
    EXPECT_EQ(requests_of("/stations.sqlite"), 1u) << "the installed copy is current";

    // A broken installed copy is not attached and its manifest goes.
    std::ofstream(catalog_dir() / "stations.sqlite", std::ios::trunc) << "broken";
    restart();
    qev_test::LogCapture log;
    qevapp::attach_installed_catalog(sync_, catalog_);
    EXPECT_FALSE(catalog_.attached.get_untracked());
    EXPECT_EQ(sync_.installed.get_untracked(), std::nullopt);
    // A manifest left behind would claim a copy that cannot be used.
    EXPECT_FALSE(catalog_files().contains("manifest.json"));
    const auto messages = log.messages("qevapp::sync");
    // The broken copy is reported once; the text after the colon comes from the attempt to attach
    // it.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("the catalog copy could not be attached: ")) << messages[0];
}

TEST_F(CatalogSyncTest, BaseUrlComesFromTheEnvironmentThenTheSetting) {
    EXPECT_EQ(sync_.base_url.get_untracked(), qevapp::default_catalog_base);
    sync_.set_base_url("  https://mine.example/cat  ");
    // The spaces around the address are dropped both in the signal and in the stored setting.
    EXPECT_EQ(sync_.base_url.get_untracked(), "https://mine.example/cat");
    EXPECT_EQ(qev_part_prefs::prefs_get("catalog.base"), "https://mine.example/cat");
    qev_reactive::with_owner(owner_, [&] {
        // A new synchroniser reads the stored setting, as the next start would.
        EXPECT_EQ(qevapp::CatalogSync::create().base_url.get_untracked(),
                  "https://mine.example/cat");
        // The variable is set for the rest of this block, so the second synchroniser sees both
        // sources and takes the environment's address over the stored one.
        ScopedEnv env("LIRRA_CATALOG_URL", "file:///env");
        EXPECT_EQ(qevapp::CatalogSync::create().base_url.get_untracked(), "file:///env");
    });
    // Blanks alone count as no address: the default comes back at once, and a synchroniser created
    // later gets it too.
    sync_.set_base_url(" \t ");
    EXPECT_EQ(sync_.base_url.get_untracked(), qevapp::default_catalog_base);
    EXPECT_EQ(qev_part_prefs::prefs_get("catalog.base"), "");
    qev_reactive::with_owner(owner_, [&] {
        EXPECT_EQ(qevapp::CatalogSync::create().base_url.get_untracked(),
                  qevapp::default_catalog_base);
    });
}
