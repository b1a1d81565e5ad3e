// The remote-image piece against the recording toolkit: which URLs it
// fetches, what a download leaves in its signal, and what reaches the node.
// Downloads come from the test server on 127.0.0.1; the completions' posts
// run on GLib's default main context, as under the GTK backend.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_http_test/test_server.hpp"
#include "qev_piece_remote_image/remote_image.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/posters.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "qev_test/forwarding_toolkit.hpp"

namespace {

using namespace qev_piece_remote_image;
namespace tree = qev_core::tree;
using namespace std::chrono_literals;

// Each test gets a fresh native tree whose forwarding toolkit records what a remote-image node
// receives: the props of a build go to `built`, later updates go to `sent`. Values are created and
// built under the owner `page`, and `run_until` then drives the main context and the effects until
// a download has landed. Nothing moves between those calls, because posts and effects run only
// when the test pumps them.
class RemoteImagePiece : public ::testing::Test {
  protected:
    RemoteImagePiece() {
        auto toolkit = std::make_unique<qev_test::forwarding::ForwardingToolkit>(fake);
        // The hooks capture the fixture and write to its lists, so the tree that holds the toolkit
        // has to be uninstalled before the members go; the destructor body does that.
        toolkit->on_build = [this](std::string_view kind, qev::AnyRef props, uint64_t) {
            if (kind != kRemoteImageKind) return;
            // The props arrive type-erased. A wrong type gives null, and the assertion then leaves
            // only this lambda: the failure is recorded and the test carries on with `built`
            // unchanged.
            const RemoteImageProps* p = props.get_if<RemoteImageProps>();
            ASSERT_NE(p, nullptr);
            built.push_back(*p);
        };
        // The update is the bytes value itself, not a props struct. An update without bytes is
        // recorded too, which is how a test can see a cleared signal reach the node.
        toolkit->on_apply = [this](std::string_view kind, qev::AnyRef update) {
            if (kind != kRemoteImageKind) return;
            const ImageBytes* b = update.get_if<ImageBytes>();
            ASSERT_NE(b, nullptr);
            sent.push_back(*b);
        };
        tree::FirstRoot first{fake.new_widget("window"),
                              480,
                              640,
                              std::make_shared<qev_core::layout::PassThroughLayout>(),
                              {}};
        tree::install_tree(
            std::make_unique<tree::NativeTree>(std::move(toolkit), std::move(first)));
        root = tree::root_node();
        page = qev_reactive::create_child_owner();
    }
    // The owner is disposed while its tree is still installed; only then is the tree removed and
    // the event queue emptied, so that no event of this test reaches the next one.
    ~RemoteImagePiece() override {
        qev_reactive::dispose_owner(page);
        tree::install_tree(nullptr);
        tree::clear_events();
    }

    // The download starts here rather than in `build`: tests wait for the bytes of values that
    // were never built. Creating under `page` ties the value's signal to the owner that the
    // destructor disposes.
    RemoteImage image(std::string url) {
        return qev_reactive::with_owner(page, [&] { return RemoteImage::create(std::move(url)); });
    }
    // `build` consumes its value, so a caller that wants to watch the signal afterwards keeps a
    // copy of the value or of its `bytes` handle.
    NodeId build(RemoteImage value) {
        return qev_reactive::with_owner(page, [&] { return std::move(value).build(root); });
    }
    // Runs the posted tasks until `done` holds or the limit passes.
    static bool run_until(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            // FALSE makes each iteration non-blocking, so this drains the posts that are ready now
            // and then returns to the deadline check.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            // The posted completions set signals, and the updates to the node come from effects on
            // those signals, so the flush has to follow the drain.
            qev_reactive::flush_effects();
            if (!done()) g_usleep(1000);
        }
        // Asks once more, so that a condition met in the last round before the deadline still
        // counts.
        return done();
    }
    // True for an empty body as well: the optional then holds a buffer of length zero.
    static bool has_bytes(const RemoteImage& value) {
        return value.bytes.get_untracked().has_value();
    }

    // The backend's main poster, for the completions of the downloads.
    qev_reactive::PosterOverride posters = qev_reactive::override_posters(qev_gtk::main_poster());
    // Being a member, it exists before the constructor body hands it to the forwarding toolkit and
    // asks it for the window widget.
    qev_test::FakeToolkit fake;
    NodeId root;
    qev_reactive::OwnerKey page;
    std::vector<RemoteImageProps> built;
    std::vector<ImageBytes> sent;
};

std::string text_of(const ImageBytes& bytes) {
    return bytes && *bytes ? std::string((*bytes)->begin(), (*bytes)->end()) : "<none>";
}

TEST(ImageRequest, OnlyHttpAndHttpsUrlsAreFetchedWithTheImageBodyCap) {
    struct Case {
        const char* url;
        bool fetched;
    };
    for (const Case& c :
         {Case{"http://radio.example/logo.png", true},
          Case{"https://radio.example/a/b.ico?x=1", true},
          Case{"HTTPS://radio.example/logo.png", true}, Case{"file:///etc/passwd", false},
          Case{"ftp://radio.example/logo.png", false}, Case{"data:image/png;base64,AAAA", false},
          Case{"javascript:alert(1)", false}, Case{"/logo.png", false}, Case{"", false}}) {
        const auto request = image_request(c.url);
        EXPECT_EQ(request.has_value(), c.fetched) << c.url;
        if (!request) continue;
        // The URL is passed on as written: the upper-case scheme is accepted without being
        // rewritten, and the query stays.
        EXPECT_EQ(request->url, c.url);
        EXPECT_EQ(request->method, qev_part_http::HttpMethod::Get);
        EXPECT_TRUE(request->headers.empty());
        EXPECT_FALSE(request->connect_timeout || request->timeout);
        // 8 * 1024 * 1024 is 8,388,608 bytes.
        EXPECT_EQ(request->max_body_bytes, uint64_t{8} * 1024 * 1024);
    }
}

TEST_F(RemoteImagePiece, ADownloadedBodyReachesTheSignalAndTheNodeOnce) {
    qev_http_test::TestServer server;
    server.respond("/logo.png", 200, {{"Content-Type", "image/png"}}, "PNG bytes");
    RemoteImage value = image(server.url("/logo.png"));
    value.shape = Shape::rounded(24);
    value.placeholder = qev::Rgba{0.23, 0.51, 0.96, 0.12};
    // Taken before the move below; the handle still refers to the signal that the built node
    // follows.
    const auto bytes = value.bytes;
    const NodeId node = build(std::move(value));
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].shape, 2u);
    EXPECT_EQ(built[0].radius, 24.0);
    EXPECT_EQ(built[0].placeholder, (qev::Rgba{0.23, 0.51, 0.96, 0.12}));
    EXPECT_FALSE(built[0].contain);
    EXPECT_FALSE(built[0].bytes) << "nothing has arrived at build";
    const auto attributes =
        tree::with_tree([&](tree::NativeTree& t) { return t.lookup(node)->layout_attributes; });
    EXPECT_EQ(attributes.expand_width, 1);
    EXPECT_EQ(attributes.expand_height, 1);

    // Stops at the first update, so the exact count is asserted separately afterwards.
    ASSERT_TRUE(run_until([&] { return !sent.empty(); }));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(text_of(sent[0]), "PNG bytes");
    // Compares the buffer handles, where the line before compared the contents.
    EXPECT_EQ(*sent[0], *bytes.get_untracked()) << "the signal's own buffer";

    // The same buffer again sends nothing; none after bytes is sent.
    bytes.set(bytes.get_untracked());
    // Setting a signal does not send by itself here; the flush gives the effect its chance to run,
    // which makes the unchanged count meaningful.
    qev_reactive::flush_effects();
    EXPECT_EQ(sent.size(), 1u);
    bytes.set(std::nullopt);
    qev_reactive::flush_effects();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[1]);
}

TEST_F(RemoteImagePiece, AFinishedDownloadIsBuiltFromThePropsAndEveryValueDownloadsOnce) {
    qev_http_test::TestServer server;
    server.respond("/a.png", 200, {}, "image");
    server.respond("/empty.png", 200, {}, "");
    RemoteImage first = image(server.url("/a.png"));
    RemoteImage second = image(server.url("/a.png"));
    RemoteImage empty = image(server.url("/empty.png"));
    // Nothing is built until all three downloads have landed, so the build below has to take the
    // bytes from the signal into its props.
    ASSERT_TRUE(
        run_until([&] { return has_bytes(first) && has_bytes(second) && has_bytes(empty); }));
    EXPECT_EQ(server.received().size(), 3u) << "no cache between values";
    EXPECT_TRUE((*empty.bytes.get_untracked())->empty()) << "an empty body is an empty buffer";

    first.contain = true;
    build(std::move(first));
    ASSERT_EQ(built.size(), 1u);
    EXPECT_TRUE(built[0].contain);
    EXPECT_EQ(text_of(built[0].bytes), "image");
    // Runs the effects the build has set up; an effect that sent its initial value would show up
    // in `sent` here.
    qev_reactive::flush_effects();
    EXPECT_TRUE(sent.empty()) << "the props already carry the bytes";
}

TEST_F(RemoteImagePiece, FailedOrRefusedDownloadsLeaveNothingForGood) {
    qev_http_test::TestServer server;
    // Each answer counts once the client has read it and closed the connection.
    auto answered = std::make_shared<std::atomic<int>>(0);
    // The handler keeps its own copies of the status, the body and the counter's pointer. The
    // server is declared before the counter and so is destroyed after it, and the shared pointer
    // keeps the count alive for a handler still running then.
    auto answer = [&server, answered](std::string path, int status, std::string body) {
        server.on(std::move(path), [=](qev_http_test::ServerExchange& exchange) {
            exchange.respond(status, {}, body);
            exchange.wait_for_close(10s);
            ++*answered;
        });
    };
    answer("/missing.png", 404, "not here");
    answer("/moved.png", 301, "");
    // One byte over the cap is the smallest body that has to be refused.
    answer("/huge.png", 200, std::string(kMaxImageBytes + 1, 'x'));
    server.respond("/late.png", 200, {}, "late");
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(qev_http_test::TestServer::closed_port()) + "/a.png";
    std::vector<RemoteImage> failing;
    for (const std::string& url :
         {server.url("/missing.png"), server.url("/moved.png"), server.url("/huge.png"), refused,
          "ftp://127.0.0.1:" + std::to_string(server.port()) + "/a.png"}) {
        failing.push_back(image(url));
    }
    // No post has been run since the values were created, so every node is built without bytes.
    // Each build consumes a copy, and `failing` keeps the signals for the checks below.
    for (const RemoteImage& value : failing) build(value);

    // Completions run in order on the client's worker: a download started
    // after the failures were answered lands after their completions ran.
    ASSERT_TRUE(run_until([&] { return answered->load() == 3; }));
    RemoteImage late = image(server.url("/late.png"));
    ASSERT_TRUE(run_until([&] { return has_bytes(late); }));
    for (const RemoteImage& value : failing) EXPECT_FALSE(has_bytes(value));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(built.size(), failing.size()) << "each keeps its placeholder";
    // Three failing answers plus the late image make four; the closed port is not this server's.
    EXPECT_EQ(server.received().size(), 4u) << "the ftp URL is never requested";
}

}  // namespace
