// A catalog that stores no summary counts (an older writer's) is counted once:
// its install keeps the counts beside it with its digest, a later start reads
// them instead of counting, a kept file that is not this catalog's is counted
// past, an install cut short keeps the old catalog's counts with it, and
// kept counts never stand in for a broken copy.
#include "sync/kept_counts.hpp"

#include <fstream>
#include <system_error>

#include "publisher.hpp"
#include "qev_model/app_records/catalog_rows.hpp"
#include "qev_test/log_capture.hpp"
#include "sync_fixture.hpp"

using namespace lirra_test;
using qevapp::CatalogStatus;
using Kind = CatalogStatus::Kind;

namespace {

// A catalog of `count` stations as an older writer wrote it, without stored
// counts.
Publication publish_older(const fs::path& dir, uint8_t count) {
    std::vector<CatalogStation> stations;
    for (uint8_t n = 1; n <= count; ++n) {
        stations.push_back(station(n, "Station " + std::to_string(n), n % 2 ? "DE" : "FR",
                                   {"rock", n % 2 ? "pop" : "jazz"}));
    }
    qevapp::catalog_writer::WriteOptions options{"2026-01-01T00:00:00Z"};
    options.summary = qevapp::catalog_writer::Summary::Omitted;
    return publish(dir, stations, options);
}

class KeptCountsTest : public SyncTest {
  protected:
    void install_from(const Publication& publication) {
        sync_.base_url.set("file://" + publication.dir.string());
        check();
        ASSERT_EQ(last_status(), CatalogStatus::of(Kind::UpToDate)) << last_status().reason;
    }

    // A later start over the same files, every statement recorded.
    void restart_and_attach() {
        catalog_ = {};
        qev_reactive::with_owner(owner_, [&] {
            qev_persistence::StoreConfig config;
            config.path = (dir_ / "lirra.db").string();
            config.trace = [statements = statements_](std::string_view sql) {
                statements->emplace_back(sql);
            };
            catalog_ = *qevapp::Catalog::open(std::move(config));
            sync_ = qevapp::CatalogSync::create(worker_start());
        });
        const size_t from = mark();
        qevapp::attach_installed_catalog(sync_, catalog_);
        const std::vector<std::string> run = since(from);
        counted_ = std::ranges::count(run, qev_model::catalog_sql::STATION_COUNT) +
                   std::ranges::count(run, qev_model::catalog_sql::COUNTRY_FACETS);
    }

    qevapp::CatalogCounts shown() const {
        return {catalog_.countries.get_untracked(), catalog_.tags.get_untracked(),
                catalog_.languages.get_untracked(), catalog_.station_count.get_untracked()};
    }

    // The counts the kept file holds for this digest, if it holds any.
    std::optional<qevapp::CatalogCounts> kept_for(const Publication& publication) const {
        return qevapp::parse_kept_counts(file_bytes(catalog_dir() / "counts.json"),
                                         publication.manifest.artifacts.sqlite.sha256);
    }

    fs::path kept_file() const { return catalog_dir() / "counts.json"; }

    Publication older_ = publish_older(dir_ / "older", 3);
    Publication other_older_ = publish_older(dir_ / "other-older", 5);
    Publication current_ = publish(dir_ / "current", 4, 20);
    // The statements of the summary counts the last start ran.
    int64_t counted_ = 0;
};

}  // namespace

TEST_F(KeptCountsTest, InstallKeepsTheCountsAndALaterStartReadsThemInsteadOfCounting) {
    install_from(older_);
    const qevapp::CatalogCounts installed = shown();
    ASSERT_EQ(installed.station_count, 3);
    ASSERT_FALSE(installed.countries.empty());
    EXPECT_EQ(catalog_files(),
              (std::set<std::string>{"counts.json", "manifest.json", "stations.sqlite"}));
    EXPECT_EQ(kept_for(older_), installed);

    restart_and_attach();
    EXPECT_EQ(counted_, 0) << "the kept counts are read, not counted again";
    EXPECT_EQ(shown(), installed);
    EXPECT_EQ(sync_.installed.get_untracked(), older_.manifest);

    // What is shown is what the file keeps: counts that differ from a recount
    // are the ones a start shows.
    qevapp::CatalogCounts altered = installed;
    altered.station_count = 42;
    altered.tags.push_back({"kept-only", "kept-only", 7});
    std::ofstream(kept_file(), std::ios::trunc)
        << qevapp::kept_counts_text(older_.manifest.artifacts.sqlite.sha256, altered);
    restart_and_attach();
    EXPECT_EQ(counted_, 0);
    EXPECT_EQ(shown(), altered);

    // A catalog that stores its own counts needs none kept: its install
    // removes the older catalog's.
    install_from(current_);
    EXPECT_EQ(catalog_files(), (std::set<std::string>{"manifest.json", "stations.sqlite"}));
    EXPECT_EQ(catalog_.station_count.get_untracked(), 4);
    restart_and_attach();
    EXPECT_EQ(counted_, 0) << "the stored counts are read";
    EXPECT_EQ(catalog_.station_count.get_untracked(), 4);
}

// Kept counts that are not wholly this catalog's are counted past, with the
// right counts shown, and the start keeps the counted ones for the next.
TEST_F(KeptCountsTest, CountsKeptForAnotherCatalogOrUnreadableAreCountedAgain) {
    install_from(older_);
    const qevapp::CatalogCounts right = shown();
    const std::string digest = older_.manifest.artifacts.sqlite.sha256;
    qevapp::CatalogCounts wrong = right;
    wrong.station_count = 42;
    const std::string whole = qevapp::kept_counts_text(digest, wrong);
    const struct {
        const char* name;
        std::optional<std::string> bytes;  // nothing: no file
    } cases[] = {
        {"missing", std::nullopt},
        {"for another catalog",
         qevapp::kept_counts_text(other_older_.manifest.artifacts.sqlite.sha256, wrong)},
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"empty", ""},
        {"a count of the wrong type",
         R"({"catalog_sha256":")" + digest +
             R"(","countries":[],"languages":[],"station_count":"42","tags":[]})"},
        {"an entry of two parts",
         R"({"catalog_sha256":")" + digest +
             R"(","countries":[["DE",42]],"languages":[],"station_count":42,"tags":[]})"},
        {"no digest", R"({"countries":[],"languages":[],"station_count":42,"tags":[]})"},
        {"not an object", "[42]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes) {
            std::ofstream(kept_file(), std::ios::trunc) << *c.bytes;
        } else {
            fs::remove(kept_file());
        }
        restart_and_attach();
        EXPECT_GT(counted_, 0);
        EXPECT_EQ(shown(), right);
        EXPECT_EQ(sync_.installed.get_untracked(), older_.manifest);
        EXPECT_EQ(kept_for(older_), right) << "the counted counts are kept for the next start";
    }

    // Without a kept manifest no catalog is named: the start counts and
    // keeps nothing.
    fs::remove(catalog_dir() / "manifest.json");
    fs::remove(kept_file());
    restart_and_attach();
    EXPECT_GT(counted_, 0);
    EXPECT_EQ(shown(), right);
    EXPECT_FALSE(fs::exists(kept_file()));
}

// An install of another older catalog keeps its counts before the old copy
// goes; cut short before that (its keeping worker cannot start), the old
// copy comes back at the next start with its own kept counts, not counted.
TEST_F(KeptCountsTest, AnInstallCutShortKeepsTheOldCatalogsCountsWithIt) {
    install_from(older_);
    const qevapp::CatalogCounts old_counts = shown();
    const std::string old_file = file_bytes(kept_file());

    size_t started = 0;
    start_worker_ = [&](std::function<void()> job) {
        if (started++ == 1) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        qevapp::start_detached_thread(std::move(job));
    };
    sync_.base_url.set("file://" + other_older_.dir.string());
    check();
    ASSERT_EQ(last_status().kind, Kind::Failed);
    EXPECT_EQ(catalog_.station_count.get_untracked(), 5);
    EXPECT_EQ(catalog_files(), (std::set<std::string>{"counts.json", "manifest.json",
                                                      "stations.sqlite", "stations.sqlite.old"}));
    EXPECT_EQ(file_bytes(kept_file()), old_file);

    start_worker_ = qevapp::start_detached_thread;
    restart_and_attach();
    EXPECT_TRUE(file_bytes(catalog_dir() / "stations.sqlite") == older_.database);
    EXPECT_EQ(counted_, 0);
    EXPECT_EQ(shown(), old_counts);

    // Whole, the install keeps the new catalog's counts with its manifest.
    sync_.base_url.set("file://" + other_older_.dir.string());
    check();
    ASSERT_EQ(last_status(), CatalogStatus::of(Kind::UpToDate)) << last_status().reason;
    const qevapp::CatalogCounts new_counts = shown();
    EXPECT_EQ(new_counts.station_count, 5);
    EXPECT_EQ(kept_for(other_older_), new_counts);
    restart_and_attach();
    EXPECT_EQ(counted_, 0);
    EXPECT_EQ(shown(), new_counts);
}

// Kept counts do not stand in for a readable copy: a broken installed file
// is not attached, and its manifest and counts go.
TEST_F(KeptCountsTest, ABrokenCopyWithKeptCountsIsNotAttached) {
    install_from(older_);
    ASSERT_TRUE(fs::exists(kept_file()));
    std::ofstream(catalog_dir() / "stations.sqlite", std::ios::trunc) << "broken";
    qev_test::LogCapture log;
    restart_and_attach();
    EXPECT_FALSE(catalog_.attached.get_untracked());
    EXPECT_EQ(sync_.installed.get_untracked(), std::nullopt);
    EXPECT_EQ(catalog_files(), std::set<std::string>{"stations.sqlite"});
    const auto messages = log.messages("qevapp::sync");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("the catalog copy could not be attached: ")) << messages[0];
}
