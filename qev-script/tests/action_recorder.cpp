// The action recorder over the fake toolkit: which events make which steps,
// the coalescing rules, the printed lines, and the recording file byte for
// byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "qev/atomic_file.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_script/recorder.hpp"
#include "qev_script/recording_file.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "qev_test/file_bytes.hpp"
#include "qev_test/log_capture.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

namespace record = qev_script::record;
namespace events = qev_core::tree::events;
using qev_core::NodeId;
using qev_script::Step;

// Each test starts the recorder or the action log, mounts elements with ids, feeds it events and
// route changes, and then checks the printed lines, the steps in memory or the bytes of the file.
// The recorder, the observers, the tree and the queued events are shared by the whole process, so
// the teardown resets them all.
class ActionRecorder : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_test::FakeToolkit::install_tree();
        root =
            qev_core::tree::with_tree([](qev_core::tree::NativeTree& t) { return t.first_root(); });
        // The process id and test name keep tests that run in parallel out of each other's
        // directory.
        dir = std::filesystem::temp_directory_path() /
              ("qev-recorder-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The directory must exist before recording starts: write_recording returns without
        // writing when the parent is missing.
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // Assigning a new Recorder drops the steps, labels and output path, so the next test does
        // not inherit them.
        record::recorder() = record::Recorder{};
        qev_core::tree::set_event_observer(std::nullopt);
        qev_core::nav::set_route_observer(std::nullopt);
        qev_core::tree::install_tree(nullptr);
        qev_core::tree::clear_events();
        std::filesystem::remove_all(dir);
    }

    // Without a label nothing is declared, and the printed line and the file then carry only the
    // id.
    NodeId element(const std::string& id, std::optional<std::string> label = std::nullopt) {
        const NodeId n = qev_core::tree::mount_leaf(root, qev_spec::PieceKind::Button, {}, {});
        qev_core::tree::set_accessibility(n, id);
        if (label)
            qev_core::tree::update_accessibility(n,
                                                 qev_core::tree::AccessibilityInfo{.label = label});
        return n;
    }
    static void post(NodeId n, qev_core::tree::NodeEvent e) {
        qev_core::tree::post_event(n.pack(), std::move(e));
    }

    NodeId root;
    std::filesystem::path dir;
};

TEST_F(ActionRecorder, ARecordingOfATapTypingAndANavigationMatchesTheLayout) {
    const auto path = dir / "flow.yaml";
    qev_test::StderrCapture err;
    record::start(path);
    EXPECT_EQ(qev_test::file_bytes(path), "flow: []\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask strips the file type bits and leaves the permissions, which come from the mode
    // passed to the atomic write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const NodeId play = element("tb-play", "Play");
    const NodeId search = element("search-field", "Search");
    post(play, events::Clicked{});
    post(play, events::Tap{3, 4});  // the same click, reported twice
    // Every change prints its own line, but the four coalesce into one input step that holds the
    // last text, "jazz".
    for (const char* text : {"j", "ja", "jaz", "jazz"}) post(search, events::TextChanged{text});
    // The typing came between the tap and this navigation, so the tap stays in the recording
    // instead of giving way.
    record::on_route_change("playing", std::nullopt);

    EXPECT_EQ(err.take(),
              "qev record ▸ tap tb-play  \"Play\"\n"
              "qev record ▸ input search-field = \"j\"  \"Search\"\n"
              "qev record ▸ input search-field = \"ja\"  \"Search\"\n"
              "qev record ▸ input search-field = \"jaz\"  \"Search\"\n"
              "qev record ▸ input search-field = \"jazz\"  \"Search\"\n"
              "qev record ▸ navigate → playing\n");
    // The labels follow the id lines as YAML comments. The route line could carry one too, but
    // this step has no label.
    EXPECT_EQ(qev_test::file_bytes(path),
              "flow:\n"
              "- tap:\n"
              "    id: tb-play # \"Play\"\n"
              "    modifiers: []\n"
              "    repeat: 1\n"
              "- input:\n"
              "    id: search-field # \"Search\"\n"
              "    text: jazz\n"
              "- navigate:\n"
              "    route: playing\n");
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::filesystem::path>{path}) << "no temporary remains";
}

TEST_F(ActionRecorder, EventsMakeTheirStepsAndRepeatsCoalesce) {
    record::start(dir / "flow.yaml");
    qev_test::StderrCapture err;
    const NodeId list = element("country-list");
    const NodeId other = element("tag-list");
    const NodeId slider = element("playing-volume", "Volume");
    const NodeId toggle = element("settings-dark");
    // This leaf never gets an id, so its click below makes neither a line nor a step.
    const NodeId anonymous = qev_core::tree::mount_leaf(root, qev_spec::PieceKind::Button, {}, {});

    // Two selections in a row on one list leave one step with the later index, 5; the selection on
    // the other list starts a step of its own.
    post(list, events::Selected{2});
    post(list, events::Selected{5});
    post(other, events::Selected{-1});
    // Values reported during the drag print nothing and make no step; only the committed 0.25 is
    // recorded.
    post(slider, events::ValueChanging{0.1});
    post(slider, events::ValueChanging{0.2});
    post(slider, events::ValueCommitted{0.25});
    // A toggle is recorded as a select, with index 1 for on.
    post(toggle, events::Toggled{true});
    // An activation is a different step from a selection, so it does not merge with the earlier
    // select on the same list.
    post(list, events::Activated{7});
    post(anonymous, events::Clicked{});
    post(list, events::Submitted{});

    // The line for index 2 is still printed although its step is replaced: coalescing changes the
    // steps, not the log.
    EXPECT_EQ(err.take(),
              "qev record ▸ select country-list = 2\n"
              "qev record ▸ select country-list = 5\n"
              "qev record ▸ select tag-list = -1\n"
              "qev record ▸ set_value playing-volume = 0.25  \"Volume\"\n"
              "qev record ▸ select settings-dark = 1\n"
              "qev record ▸ activate country-list = 7\n");
    const record::Recorder& r = record::recorder();
    EXPECT_EQ(r.steps, (std::vector<Step>{
                           Step{Step::Select{.id = "country-list", .index = 5}},
                           Step{Step::Select{.id = "tag-list", .index = -1}},
                           Step{Step::SetValue{.id = "playing-volume", .value = 0.25}},
                           Step{Step::Select{.id = "settings-dark", .index = 1}},
                           Step{Step::Activate{.id = "country-list", .index = 7}},
                       }));
    // render_flow pairs labels[i] with steps[i], so coalescing has to keep the two vectors the
    // same length.
    EXPECT_EQ(r.labels.size(), r.steps.size());
}

TEST_F(ActionRecorder, ATapGivesWayToANavigationInTheSameOrNextDrainOnly) {
    record::start(dir / "flow.yaml");
    const NodeId item = element("nav-search");
    // Its Submitted events make no step; they only put distance between a tap and the navigation
    // after it.
    const NodeId filler = element("filler");
    qev_test::StderrCapture err;

    // The route changes right after this click, so the navigation takes the place of the tap.
    post(item, events::Clicked{});
    record::on_route_change("search", std::nullopt);
    // The same click followed by two other events is too old when the route changes, so both the
    // tap and the navigation stay.
    post(item, events::Clicked{});
    post(filler, events::Submitted{});
    post(filler, events::Submitted{});
    record::on_route_change("library", std::nullopt);
    const NodeId button = element("tb-next");
    // In this order the two events are not merged: they give two tap steps with repeat 1. A click
    // followed by its tap, as in the first test, gives one.
    post(button, events::Tap{1, 1});  // a tap location ahead of its click
    post(button, events::Clicked{});

    EXPECT_EQ(record::recorder().steps, (std::vector<Step>{
                                            Step{Step::Navigate{.route = "search"}},
                                            Step{Step::Tap{.id = "nav-search", .repeat = 1}},
                                            Step{Step::Navigate{.route = "library"}},
                                            Step{Step::Tap{.id = "tb-next", .repeat = 1}},
                                            Step{Step::Tap{.id = "tb-next", .repeat = 1}},
                                        }));
    (void)err.take();
}

TEST_F(ActionRecorder, TheActionLogAloneUsesItsOwnPrefixAndWritesNoFile) {
    record::enable_action_log();
    qev_test::StderrCapture err;
    post(element("tb-play", "Play"), events::Clicked{});
    // An empty route is printed as "/".
    record::on_route_change("", std::nullopt);
    EXPECT_EQ(err.take(), "qevscript ▸ tap tb-play  \"Play\"\nqevscript ▸ navigate → /\n");
    // The action log prints steps without collecting them, so there is nothing to save.
    EXPECT_TRUE(record::recorder().steps.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(ActionRecorder, CredentialsInUrlsNeverReachTheLineOrTheFile) {
    const auto path = dir / "flow.yaml";
    record::start(path);
    qev_test::StderrCapture err;
    // The first URL has user information before its host, which is masked. In the second the "@"
    // comes after the slash that ends the host, so it belongs to the path and stays.
    post(element("settings-catalog-base"),
         events::TextChanged{"see https://ann:pw@mirror.example/db?x=1 and ftp://host/a@b"});
    const std::string redacted = "see https://***@mirror.example/db?x=1 and ftp://host/a@b";
    EXPECT_EQ(err.take(), "qev record ▸ input settings-catalog-base = \"" + redacted + "\"\n");
    EXPECT_EQ(qev_test::file_bytes(path).find("pw"), std::string::npos);
    // A user name without a password is masked as well, and a URL without an "@" is left as it is.
    EXPECT_EQ(record::redact_credentials("http://u@h http://h2"), "http://***@h http://h2");
}

TEST_F(ActionRecorder, NoDirectoryIsCreatedForTheRecording) {
    const auto path = dir / "missing" / "flow.yaml";
    record::start(path);
    post(element("tb-play"), events::Clicked{});
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    // The step is kept in memory even though no save could reach the disk.
    EXPECT_EQ(record::recorder().steps.size(), 1u);
}

// A recording the file cannot take stays in memory; the failure is logged
// with its cause once for a run of failing saves, not after every step.
TEST_F(ActionRecorder, AFailedSaveIsLoggedOnceWithItsCause) {
    // Room for the file's name, none for its temporary's.
    const auto path = dir / std::string(250, 'f');
    // The capture comes before start because the first failing save happens there. The failure log
    // is a static inside write_recording, so its state carries over between tests in one process.
    qev_test::LogCapture log;
    record::start(path);
    post(element("tb-play"), events::Clicked{});
    post(element("tb-stop"), events::Clicked{});
    EXPECT_EQ(record::recorder().steps.size(), 2u);
    const std::vector<std::string> logged = log.messages("qev_script");
    // Three saves fail, one at the start and one after each tap, yet a single message is logged.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("could not write the recording: ")) << logged[0];
    EXPECT_NE(logged[0].find(qev::error_text(ENAMETOOLONG)), std::string::npos) << logged[0];
}

TEST_F(ActionRecorder, APipeIsWrittenInPlaceNotReplaced) {
    const auto path = dir / "flow.pipe";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The reader has to be open before recording starts, since a non-blocking open for writing
    // fails on a pipe without one. O_NONBLOCK lets this open return before there is a writer.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    record::start(path);
    char buffer[64] = {};
    // The save has already closed its end, but the nine bytes stay in the pipe while the reader is
    // open.
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    // A failed read becomes an empty string, so the comparison fails instead of using a negative
    // length.
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0), "flow: []\n");
    // Replacing the path through a temporary would have left a regular file here.
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    // With nobody reading, a save fails quietly instead of waiting.
    post(element("tb-play"), events::Clicked{});
    EXPECT_EQ(record::recorder().steps.size(), 1u);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++entries;
    // The pipe is the only entry, so neither save left a temporary beside it.
    EXPECT_EQ(entries, 1u);
}

TEST(RecordingFile, LabelsGoOnTheIdLineCleanedAndOnlyForTheirKinds) {
    // The set_value step has an id line but no key in label_key, so its label "Volume" must not
    // appear. The line break in the input text makes its YAML span several lines, which must not
    // be counted as new items.
    const std::vector<Step> steps = {
        Step{Step::Tap{.id = "greet", .repeat = 1}},
        Step{Step::SetValue{.id = "vol", .value = 0.5}},
        Step{Step::Input{.id = "notes", .text = "two\nlines"}},
        Step{Step::Navigate{.route = "playing"}},
    };
    // The first label is cleaned in two steps: white space collapses to give Say "hi", then the
    // quotes are removed to give Say hi. A line break left in would end the YAML comment early.
    const std::vector<std::optional<std::string>> labels = {"Say\n  \"hi\" ", "Volume", "Notes",
                                                            "Now Playing"};
    EXPECT_EQ(record::render_flow(steps, labels),
              "flow:\n"
              "- tap:\n"
              "    id: greet # \"Say hi\"\n"
              "    modifiers: []\n"
              "    repeat: 1\n"
              "- set_value:\n"
              "    id: vol\n"
              "    value: 0.5\n"
              "- input:\n"
              "    id: notes # \"Notes\"\n"
              "    text: 'two\n\n"
              "      lines'\n"
              "- navigate:\n"
              "    route: playing # \"Now Playing\"\n");
    EXPECT_EQ(record::write_yaml({}), "flow: []\n");
    // A step without fields is written with null as its value, not with an empty object.
    EXPECT_EQ(qev::json::write(record::step_to_json(Step{Step::Undo{}})), "{\"undo\":null}");
}

}  // namespace
