// The media piece against the recording toolkit: what the build mounts, the
// commands its effects send, and how state reports reach its signals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_piece_media/media.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_test/forwarding_toolkit.hpp"

namespace {

using namespace qev_piece_media;
namespace tree = qev_core::tree;
using qev_reactive::Signal;
using qev_reactive::Trigger;

// Installs a native tree over a fake toolkit for each test, and keeps the media props and commands
// that reach the toolkit in two vectors the tests compare in order. Input goes two ways: signals
// and triggers are written and then flushed so the piece's effects run, while player reports are
// posted as events on the built node. Everything a test creates through the helpers belongs to one
// page owner, so disposing it ends the piece's effects together with the test's own signals.
class MediaPiece : public ::testing::Test {
  protected:
    MediaPiece() {
        auto toolkit = std::make_unique<qev_test::forwarding::ForwardingToolkit>(fake);
        // Both hooks copy what they are given, because the tests compare the values long after the
        // call that delivered them has returned.
        toolkit->on_build = [this](std::string_view kind, qev::AnyRef props, uint64_t) {
            if (kind == kMediaKind) {
                const MediaProps* p = props.get_if<MediaProps>();
                ASSERT_NE(p, nullptr);
                built.push_back(*p);
            }
        };
        toolkit->on_apply = [this](std::string_view, qev::AnyRef update) {
            if (const MediaCommand* c = update.get_if<MediaCommand>()) sent.push_back(*c);
        };
        tree::FirstRoot first{fake.new_widget("window"),
                              480,
                              640,
                              std::make_shared<qev_core::layout::PassThroughLayout>(),
                              {}};
        // The tree takes over the toolkit, whose hooks point back into this fixture, and it has to
        // be installed before its root node can be asked for.
        tree::install_tree(
            std::make_unique<tree::NativeTree>(std::move(toolkit), std::move(first)));
        root = tree::root_node();
        page = qev_reactive::create_child_owner();
    }
    // The page goes first, while the tree its pieces were built in is still installed. The tree
    // follows before the vectors and the fake that its toolkit refers to are destroyed, and
    // leftover events are dropped so that none reaches the next test.
    ~MediaPiece() override {
        qev_reactive::dispose_owner(page);
        tree::install_tree(nullptr);
        tree::clear_events();
    }

    NodeId build(Media media) {
        return qev_reactive::with_owner(page, [&] { return std::move(media).build(root); });
    }
    template <class T>
    Signal<T> signal(T initial) {
        return qev_reactive::with_owner(page,
                                        [&] { return Signal<T>::create(std::move(initial)); });
    }
    Trigger trigger() {
        return qev_reactive::with_owner(page, [] { return Trigger::create(); });
    }
    // Flushes after each notification, so the resulting command is recorded before the next step
    // and two notifications in a row count as two.
    void notify(Trigger t) {
        t.notify();
        qev_reactive::flush_effects();
    }
    // The number selects the state or marks a title, and the text carries the error message or the
    // title. Tests read the signals straight after this call, with no pumping or flush of their
    // own.
    void report(NodeId node, double number, std::string text = {}) {
        tree::post_event(node.pack(), tree::events::Custom{std::move(text), kStateEvent, number});
    }
    // Counts the writes of a signal by an effect that reads it.
    template <class T>
    std::shared_ptr<int> count_writes(Signal<T> s) {
        // Starts at -1 because the effect's first run, which only subscribes it, brings the count
        // to 0; from then on each run stands for one write.
        auto runs = std::make_shared<int>(-1);
        qev_reactive::with_owner(page, [&] {
            qev_reactive::create_effect([s, runs] {
                s.get();
                ++*runs;
            });
        });
        return runs;
    }
    qev_core::LayoutAttributes attributes_of(NodeId node) {
        return tree::with_tree(
            [&](tree::NativeTree& t) { return t.lookup(node)->layout_attributes; });
    }

    qev_test::FakeToolkit fake;
    NodeId root;
    qev_reactive::OwnerKey page;
    std::vector<MediaProps> built;
    std::vector<MediaCommand> sent;
};

TEST_F(MediaPiece, TheBuildMountsPropsAndTheTriggersSendOneCommandEachAfterwards) {
    const auto url = signal<std::string>("http://first.invalid/a");
    const auto volume = signal<double>(0.5);
    const Trigger play = trigger(), pause = trigger(), stop = trigger(), load = trigger();
    Media media;
    media.url = url;
    media.volume = qev_pieces::NumberSource(volume);
    media.play = play;
    media.pause = pause;
    media.stop = stop;
    media.load = load;
    media.loop = true;
    const NodeId node = build(std::move(media));

    ASSERT_EQ(built.size(), 1u);
    // The fourth field is the loop flag set above; the volume is the signal's value at build.
    EXPECT_EQ(built[0], (MediaProps{"http://first.invalid/a", 0.5, false, true, false, false}));
    EXPECT_EQ(attributes_of(node).expand_width, 1);
    EXPECT_EQ(attributes_of(node).expand_height, 1);
    EXPECT_TRUE(sent.empty()) << "the first runs only record what they read";

    notify(play);
    notify(pause);
    url.set("file:///second.ogg");
    qev_reactive::flush_effects();
    EXPECT_EQ(sent.size(), 2u) << "a new URL alone reloads nothing";
    // A load sends the URL current at that moment, here the second one, although the props were
    // mounted with the first.
    notify(load);
    notify(load);
    notify(stop);
    // Even a change of 0.0000001 is sent, so there is no tolerance, while 3.0 is clamped and
    // arrives as 1.0.
    volume.set(0.5000001);
    qev_reactive::flush_effects();
    volume.set(3.0);
    qev_reactive::flush_effects();
    EXPECT_EQ(sent, (std::vector<MediaCommand>{
                        command::Play{}, command::Pause{}, command::Load{"file:///second.ogg"},
                        command::Load{"file:///second.ogg"}, command::Stop{},
                        command::SetVolume{0.5000001}, command::SetVolume{1.0}}));
}

TEST_F(MediaPiece, AFixedVolumeIsClampedIntoThePropsAndNeverSent) {
    Media media;
    media.url = "file:///a.ogg";
    media.volume = qev_pieces::NumberSource(1.7);
    // With audio only the node stops expanding on both axes, unlike the piece in the test above.
    media.audio_only = true;
    const NodeId node = build(std::move(media));
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].volume, 1.0);
    EXPECT_EQ(attributes_of(node).expand_width, 0);
    EXPECT_EQ(attributes_of(node).expand_height, 0);
    EXPECT_TRUE(sent.empty());
}

TEST_F(MediaPiece, ReportsSetTheStateOnlyWhenItChanges) {
    const auto state = signal<MediaState>(state::Idle{});
    const auto writes = count_writes(state);
    Media media;
    media.url = "";
    media.state = state;
    const NodeId node = build(std::move(media));

    struct Case {
        double number;
        std::string text;
        MediaState expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The fraction is dropped, so 2.9 counts as 2 and means playing. Numbers naming no state (-1,
    // 7, NaN, 1e12) give idle; the last two matter because converting them straight to an int is
    // undefined. Each case differs from the state before it, starting from idle, so nine cases
    // make nine writes.
    for (const Case& c :
         {Case{2.9, "", state::Playing{}}, Case{-1, "", state::Idle{}},
          Case{3, "", state::Paused{}}, Case{7, "", state::Idle{}}, Case{1, "", state::Loading{}},
          Case{nan, "", state::Idle{}}, Case{4, "", state::Ended{}}, Case{1e12, "", state::Idle{}},
          Case{5, "boom", state::Error{"boom"}}}) {
        report(node, c.number, c.text);
        EXPECT_EQ(state.get_untracked(), c.expected) << c.number;
    }
    EXPECT_EQ(*writes, 9);
    report(node, 5, "boom");
    EXPECT_EQ(*writes, 9) << "the same error is written once";
    report(node, 5, "other");
    EXPECT_EQ(*writes, 10);
    // Number 6 carries a title and not a state, so the last error stays in place.
    report(node, 6, "Artist - Song");
    EXPECT_EQ(state.get_untracked(), (MediaState{state::Error{"other"}}))
        << "a title without a metadata signal does nothing";
}

TEST_F(MediaPiece, TitlesReachTheMetadataAndStopKeepsTheLastOne) {
    const auto metadata = signal<std::optional<IcyMetadata>>(std::nullopt);
    const auto writes = count_writes(metadata);
    const Trigger stop = trigger(), load = trigger();
    Media media;
    media.url = "file:///local.ogg";
    media.metadata = metadata;
    media.stop = stop;
    media.load = load;
    const NodeId node = build(std::move(media));

    // The title is trimmed and then split at the dash: the artist comes from the left, the song
    // from the right, and the trimmed whole is kept as the last field.
    report(node, 6, "  Artist - Song ");
    const IcyMetadata song{"Song", "Artist", "", "Artist - Song"};
    EXPECT_EQ(metadata.get_untracked(), song);
    // Trimmed, the earlier report gives an equal record, so this one writes nothing and the count
    // stays at 1.
    report(node, 6, "Artist - Song");
    EXPECT_EQ(*writes, 1);
    notify(stop);
    EXPECT_EQ(metadata.get_untracked(), song) << "stop keeps the title";
    notify(load);
    EXPECT_EQ(metadata.get_untracked(), std::nullopt)
        << "a load clears it, also for a URL that is not probed";
    EXPECT_EQ(icy::live_probe_threads(), 0);
    // The load already emptied the metadata, which was the second write, so a blank title finds
    // nothing to clear.
    report(node, 6, "   ");
    EXPECT_EQ(*writes, 2) << "an empty title clears only a record";
}

TEST_F(MediaPiece, ALateReportAfterTheOwnerIsGoneIsIgnored) {
    // This signal belongs to the root owner and not to the page, so it can still be read after the
    // page is disposed.
    const auto state = qev_reactive::with_owner(
        qev_reactive::root_owner(), [] { return Signal<MediaState>::create(state::Idle{}); });
    Media media;
    media.url = "";
    media.state = state;
    const NodeId node = build(std::move(media));
    qev_reactive::dispose_owner(page);
    // While the piece was alive, 2 would have set the state to playing.
    report(node, 2);
    EXPECT_EQ(state.get_untracked(), (MediaState{state::Idle{}}));
    // Gives the destructor a live owner to dispose in place of the one already gone.
    page = qev_reactive::create_child_owner();
}

}  // namespace
