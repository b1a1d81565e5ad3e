// The Settings page's catalog section and the catalog state page: their
// texts, the source field's storing, the progress bar and the retry button.
#include "app_fixture.hpp"
#include "pages/catalog_state_page.hpp"
#include "pages/settings_page.hpp"
#include "pages/station_text.hpp"
#include "piece_tree.hpp"
#include "qev_core/drive.hpp"
#include "qev_core/hooks/posted_task.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_http_test/test_server.hpp"
#include "qev_l10n/catalog.hpp"
#include "qev_part_prefs/prefs.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_test/stderr_capture.hpp"
#include "qev_test/test_queue.hpp"

using namespace lirra_test;
using namespace qevapp;
using Kind = CatalogStatus::Kind;

namespace {

// The thread's `App` with a synchroniser that asks a local publisher, which
// has no manifest. Its checks wake on the test queue, which runs only when a
// test runs it: until then a check shows as its first status.
class CatalogPages : public AppTest {
  protected:
    // The base fixture has already put an app with another synchroniser under the root owner. This
    // one is given its address first and then inserted again, so that pages fetching the app reach
    // the local publisher.
    CatalogPages() {
        publisher_.respond("/manifest.json", 404, {}, "gone");
        app_.sync = qev_reactive::with_owner(owner_, [&] { return CatalogSync::create(); });
        use_publisher();
        qev_reactive::Owner::insert_value(qev_reactive::root_owner(), app_);
    }
    // Runs the queue until the check in progress ended, so that no task of
    // this test is left suspended; answers how many checks asked the
    // publisher.
    size_t finish_checks() {
        // A check is over when `busy` falls, whatever its result; the publisher's 404 ends it too.
        // The count covers every request since the test began, so callers expecting 1 also prove
        // that nothing asked earlier.
        EXPECT_TRUE(queue_.run_until([&] { return !app_.sync.busy.get_untracked(); }));
        return publisher_.received().size();
    }
    // Sets the signal directly and leaves the preferences alone, which lets tests check that
    // nothing was stored.
    void use_publisher() { app_.sync.base_url.set(publisher_.url("/")); }
    template <class P>
    void build(P piece) {
        // Built under the page's owner, then settled, so the tree is complete when a test looks
        // for its nodes.
        qev_reactive::with_owner(tree.page, [&] { std::move(piece).build(tree.root); });
        settle();
    }
    // Events go first because their handlers set signals; the effects that follow from those then
    // run in the same call.
    void settle() {
        qev_core::tree::drain_events();
        qev_reactive::flush_effects();
    }
    bool exists(std::string_view id) { return qev_core::tree::find_by_id(id).valid(); }
    // The click is only posted here; the handler runs when settle drains the events.
    void press(std::string_view id) {
        tree.post(qev_core::tree::find_by_id(id), qev_core::tree::events::Clicked{});
        settle();
    }

    // In place before the constructor body creates the synchroniser that the tests use, so a
    // source set in the environment cannot stand in for the one under test.
    qev_test::ScopedEnv no_base_{"LIRRA_CATALOG_URL", nullptr};
    qev_http_test::TestServer publisher_;
    // Effects are flushed after each task, so a signal changed by a check has taken effect before
    // the next task runs.
    qev_test::TestQueue queue_{qev_core::run_posted_task,
                               qev_test::TestQueue::AfterEachTask::flush_effects};
    // Declared last and so destroyed first, while the queue, the publisher and the app that its
    // pieces use still exist.
    PieceTree tree;
};

// A megabyte is 1048576 bytes here: 5452595 divided by that is 5.2. A total of 0 means the size is
// unknown, and the text then gives only what has arrived.
TEST_F(CatalogPages, StatusTexts) {
    const struct {
        CatalogStatus status;
        const char* text;
    } cases[] = {
        {CatalogStatus::of(Kind::Idle), "Waiting to check for the catalog."},
        {CatalogStatus::of(Kind::Checking), "Checking for a catalog update…"},
        {CatalogStatus::downloading(1048576, 4194304), "Downloading 1.0 / 4.0 MB…"},
        {CatalogStatus::downloading(5452595, 10485760), "Downloading 5.2 / 10.0 MB…"},
        {CatalogStatus::downloading(3145728, 0), "Downloading 3.0 MB…"},
        {CatalogStatus::of(Kind::Verifying), "Verifying the download…"},
        {CatalogStatus::of(Kind::UpToDate), "The catalog is up to date."},
        {CatalogStatus::failed("Dns"), "The catalog could not be fetched: Dns"},
    };
    for (const auto& c : cases) {
        // Formatted texts may hold invisible direction marks around the inserted values, which
        // would make them differ from the plain literals.
        EXPECT_EQ(qev_l10n::strip_isolation_marks(catalog_status_text(c.status)), c.text);
    }
}

// More bytes than announced stop at a full bar: 5 of 4 would be 1.25 and gives 1.0. An unknown
// total gives 0.0 in place of a division by zero, as does a status that is no download.
TEST_F(CatalogPages, ProgressValues) {
    const struct {
        CatalogStatus status;
        double value;
    } cases[] = {
        {CatalogStatus::downloading(1048576, 4194304), 0.25},
        {CatalogStatus::downloading(3145728, 0), 0.0},
        {CatalogStatus::downloading(5, 4), 1.0},
        {CatalogStatus::of(Kind::Checking), 0.0},
        {CatalogStatus::failed("x"), 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(catalog_progress_value(c.status), c.value);
}

TEST_F(CatalogPages, InstalledLineAndCounts) {
    EXPECT_EQ(qev_l10n::strip_isolation_marks(installed_catalog_text(app_)), "No catalog yet");
    // Without a manifest there is no publishing date, so the line is the attached count alone.
    attach({station(1, "One"), station(2, "Two")});
    EXPECT_EQ(qev_l10n::strip_isolation_marks(installed_catalog_text(app_)), "2 stations");
    // The manifest counts every row it publishes, stations without a stream
    // too; once attached, the line gives the count the Search hint gives.
    Manifest manifest;
    // Chosen far from the two attached stations, so the text shows which of the two counts was
    // used.
    manifest.count = 12345;
    manifest.generated_at = "2024-05-06T07:08:09Z";
    app_.sync.installed.set(manifest);
    EXPECT_EQ(qev_l10n::strip_isolation_marks(installed_catalog_text(app_)),
              "2 stations, published 2024-05-06");
    // With no catalog attached the manifest's count is the only one left, written with a thousands
    // separator. The date is the day part of the manifest's time text.
    catalog_.attached.set(false);
    EXPECT_EQ(qev_l10n::strip_isolation_marks(installed_catalog_text(app_)),
              "12,345 stations, published 2024-05-06");
}

TEST_F(CatalogPages, TheSourceFieldStoresTheTrimmedBaseAndStartsNoCheck) {
    build(catalog_settings_section());
    for (const char* id : {"catalog-installed", "catalog-status", "catalog-source", "catalog-check",
                           "language-picker"})
        EXPECT_TRUE(exists(id)) << id;
    // Building the section stores nothing.
    EXPECT_EQ(qev_part_prefs::prefs_get("catalog.base"), std::nullopt);

    const qev_core::NodeId field = qev_core::tree::find_by_id("catalog-source");
    // The empty row is the special one: the empty text itself is stored, while the synchroniser
    // falls back to the built-in base. The first row shows that the trimmed text is both stored
    // and used.
    const struct {
        const char* typed;
        const char* stored;
        std::string_view base;
    } cases[] = {
        {"  https://pub.example/data/  ", "https://pub.example/data/", "https://pub.example/data/"},
        {"", "", default_catalog_base},
        {"asset:sample", "asset:sample", "asset:sample"},
    };
    // Typing replaces what the field held, so each row starts from the previous row's source and
    // ends with exactly its own.
    for (const auto& c : cases) {
        qev_core::drive::type_text(field, c.typed);
        settle();
        EXPECT_EQ(qev_part_prefs::prefs_get("catalog.base"), c.stored) << c.typed;
        EXPECT_EQ(app_.sync.base_url.get_untracked(), c.base) << c.typed;
    }
    // Checked after all three changes of source, none of which may have started a check.
    EXPECT_EQ(app_.sync.status.get_untracked(), CatalogStatus::of(Kind::Idle));
    EXPECT_FALSE(app_.sync.busy.get_untracked());

    // The check goes to the local publisher, not to a typed one.
    use_publisher();
    press("catalog-check");
    // The queue has not run yet, so the check is held at its first status and can be observed
    // there.
    EXPECT_EQ(app_.sync.status.get_untracked(), CatalogStatus::of(Kind::Checking));
    // One request in total: the button asked once, and typing the sources asked not at all. It
    // also lets the check end before the fixture goes.
    EXPECT_EQ(finish_checks(), 1u);
}

// A source the preferences file cannot take (it would grow past what it
// reads) is not stored and not used: the field shows the stored one again.
TEST_F(CatalogPages, ASourceThatCannotBeStoredIsNotTaken) {
    // The texts the field is given; a long one by its length only.
    tree.update_readers.insert(tree.update_readers.begin(), [](qev::AnyRef update,
                                                               std::string& out) {
        // Updates of another kind, or of a field but without a text, answer false and are left to
        // the readers behind this one. That is why it is put at the front.
        const auto* field = update.get_if<qev_spec::TextFieldUpdate>();
        const auto* text = field ? std::get_if<qev_spec::text_field_update::Text>(field) : nullptr;
        if (text == nullptr) return false;
        // The prefix keeps an echo of typed text apart from a text set by the page. The large
        // source typed below is 21 + 1048576 characters long, so its echo would be recorded as
        // "echo 1048597".
        out = (text->echo ? "echo " : "text ") +
              (text->text.size() > 100 ? std::to_string(text->text.size()) : text->text);
        return true;
    });
    build(catalog_settings_section());
    const qev_core::NodeId field = qev_core::tree::find_by_id("catalog-source");
    qev_core::drive::type_text(field, "https://kept.example/data/");
    settle();
    // An assertion that stops the test, since all that follows relies on this source being the
    // stored one to return to.
    ASSERT_EQ(qev_part_prefs::prefs_get("catalog.base"), "https://kept.example/data/");

    // Drops the updates sent so far, so the texts collected below all come from the refused
    // source.
    tree.sent.clear();
    // Keeps what the failed store prints out of the test's output; the captured text is taken and
    // dropped below.
    qev_test::StderrCapture capture;
    const std::string huge = "https://huge.example/" + std::string(size_t{1} << 20, 'x');
    qev_core::drive::type_text(field, huge);
    settle();
    capture.take();
    // The preference and the synchroniser's base must stay in step: a source used but not stored
    // would be gone at the next start.
    EXPECT_EQ(qev_part_prefs::prefs_get("catalog.base"), "https://kept.example/data/");
    EXPECT_EQ(app_.sync.base_url.get_untracked(), "https://kept.example/data/");
    std::vector<std::string> field_texts;
    for (const auto& sent : tree.sent) {
        if (sent.what.starts_with("echo ") || sent.what.starts_with("text ")) {
            field_texts.push_back(sent.what);
        }
    }
    ASSERT_FALSE(field_texts.empty());
    // Only the last text matters, because the field may be sent others before it. It must be a set
    // text and not an echo, as it differs from what was typed.
    EXPECT_EQ(field_texts.back(), "text https://kept.example/data/") << "the field shows it again";

    // A refusal must not leave the field stuck: the next source that fits is stored and used as
    // usual.
    qev_core::drive::type_text(field, "https://next.example/");
    settle();
    EXPECT_EQ(qev_part_prefs::prefs_get("catalog.base"), "https://next.example/");
    EXPECT_EQ(app_.sync.base_url.get_untracked(), "https://next.example/");
}

TEST_F(CatalogPages, TheSourceFieldShowsTheStoredBaseWithTheBuiltInOneAsItsHint) {
    // Stored after the synchroniser was created and pointed at the local publisher, so the text
    // found below can only come from the preferences and not from the base in use.
    ASSERT_TRUE(qev_part_prefs::prefs_set("catalog.base", "https://kept.example/data/"));
    // Copies the properties of text fields out for `props_of`, and answers false for other pieces
    // so that they are left to other readers. It must be added before the section is built.
    tree.props_readers.push_back([](qev::AnyRef props, std::any& out) {
        const auto* field = props.get_if<qev_spec::TextFieldProps>();
        if (field != nullptr) out = *field;
        return field != nullptr;
    });
    build(catalog_settings_section());
    const qev_core::NodeId field = qev_core::tree::find_by_id("catalog-source");
    const auto props = tree.props_of<qev_spec::TextFieldProps>(field);
    EXPECT_EQ(props.text, "https://kept.example/data/");
    EXPECT_EQ(props.placeholder, default_catalog_base);
}

// The progress bar belongs to a running download and the retry button to a failure; the title and
// the state text are there from the start.
TEST_F(CatalogPages, TheStatePageShowsProgressWhileDownloadingAndRetryAfterAFailure) {
    build(catalog_state_page(app_.catalog, app_.sync));
    EXPECT_TRUE(exists("catalog-title"));
    EXPECT_TRUE(exists("catalog-state"));
    const struct {
        CatalogStatus status;
        bool progress;
        bool retry;
    } cases[] = {
        {CatalogStatus::of(Kind::Idle), false, false},
        {CatalogStatus::downloading(1048576, 4194304), true, false},
        {CatalogStatus::failed("Dns"), false, true},
        {CatalogStatus::of(Kind::UpToDate), false, false},
    };
    // The rows run on one page without rebuilding it, so they also show that things go away: the
    // failure removes the bar of the download before it, and the last row removes the button.
    for (const auto& c : cases) {
        app_.sync.status.set(c.status);
        settle();
        EXPECT_EQ(exists("catalog-progress"), c.progress);
        EXPECT_EQ(exists("catalog-retry"), c.retry);
    }

    // The last row left the page up to date and without a button, so the failure is set again
    // before the press.
    app_.sync.status.set(CatalogStatus::failed("Dns"));
    settle();
    press("catalog-retry");
    // Retrying replaces the failure at once, before the queue runs, and the button disappears with
    // it, so it cannot be pressed twice for one failure.
    EXPECT_EQ(app_.sync.status.get_untracked(), CatalogStatus::of(Kind::Checking));
    EXPECT_FALSE(exists("catalog-retry"));
    EXPECT_EQ(finish_checks(), 1u);
}

}  // namespace
