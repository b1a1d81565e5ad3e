// The navigation context around page builds, the page piece and the back lock.
#include <gtest/gtest.h>

#include <functional>

#include "qev/panic.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/nav.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/prop_updates.hpp"

namespace pieces_test {
namespace {

using namespace qev_pieces;

// A piece that runs a probe while it builds, under an empty layout node.
struct Probe {
    // Called from inside `build`, so it sees the context and visibility stacks exactly as a page's
    // content does while being built.
    std::function<void()> run;
    NodeId build(NodeId parent) && {
        // The probe runs before the node is mounted, so one that throws leaves no layout node of
        // its own behind.
        run();
        return qev_core::tree::mount_layout(parent,
                                            std::make_shared<qev_core::layout::PassThroughLayout>(),
                                            {}, qev_core::tree::LayoutBoundary::No);
    }
};

// Renders only the can-pop command. Other navigation commands are accepted too, but leave the text
// as it was.
bool read_nav_update(qev::AnyRef u, std::string& out) {
    const auto* c = u.get_if<qev_spec::NavCommand>();
    if (c == nullptr) return false;
    if (const auto* x = std::get_if<qev_spec::nav_command::CanPop>(c))
        out = fmt::format("can-pop={}", x->flag);
    return true;
}

bool read_nav_page_props(qev::AnyRef p, std::any& out) {
    if (const auto* x = p.get_if<qev_spec::NavPageProps>()) return out = *x, true;
    return false;
}

// Adds readers for navigation commands and page props to the common fixture, so that tests can
// check both what was sent and what was mounted.
class NavContextTest : public PieceTest {
  protected:
    NavContextTest() {
        update_readers.push_back(&read_nav_update);
        props_readers.push_back(&read_nav_page_props);
    }
    // Mounts a page whose handler ignores its events, for tests that need a real page node but not
    // what it hears.
    NodeId page_node() {
        return qev_reactive::with_owner(page, [&] {
            return NavPage::build(root, {"Page", 2}, qev_core::tree::NodeHandler([](auto&) {}));
        });
    }
};

TEST_F(NavContextTest, PagesSeeTheirDepthAndVisibilityAndTheStacksComeBack) {
    EXPECT_EQ(nav_context_depth(), 0u);
    EXPECT_FALSE(current_nav_context());
    EXPECT_TRUE(nav_is_active(nav_visibility_snapshot()));  // outside pages: always active

    // The two contexts carry different node ids so that the test can tell which one is on top
    // inside the nested build.
    const NavContext outer = new_nav_context(NodeId{1, 50});
    const NavContext inner = new_nav_context(NodeId{1, 51});
    bool shown = false;
    std::size_t depth_inside = 0;
    VisibilitySnapshot snapshot;
    std::optional<NavContext> seen;
    const NodeId p = page_node();
    qev_reactive::with_owner(page, [&] {
        // The two wrappers do different work: the registry adds a context and a visibility
        // function, while the inner call adds a context alone. Inside both, the depth is therefore
        // 2 but the visibility snapshot holds one entry.
        with_nav_registry([&shown] { return shown; }, outer, p, Piece(Probe{[&] {
                              with_nav_context(inner, p, Piece(Probe{[&] {
                                                   // The results are copied into locals because the
                                                   // stacks are unwound again before the checks below
                                                   // can run.
                                                   depth_inside = nav_context_depth();
                                                   snapshot = nav_visibility_snapshot();
                                                   seen = current_nav_context();
                                               }}));
                          }}));
    });
    EXPECT_EQ(depth_inside, 2u);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->nav, inner.nav);
    EXPECT_EQ(seen->handles, inner.handles);  // a copy shares the members
    ASSERT_EQ(snapshot.size(), 1u);
    // The snapshot holds the visibility functions and not their answers. While `shown` is false it
    // reports inactive, and once the flag flips, the same snapshot reports active.
    EXPECT_FALSE(nav_is_active(snapshot));
    shown = true;
    EXPECT_TRUE(nav_is_active(snapshot));
    EXPECT_EQ(nav_context_depth(), 0u);
    EXPECT_TRUE(nav_visibility_snapshot().empty());

    // A page build that fails leaves both stacks as they were.
    EXPECT_THROW(qev_reactive::with_owner(page,
                                          [&] {
                                              // The panic leaves the build as an exception, so the
                                              // entries pushed for the page must be removed during
                                              // unwinding. A leftover entry would make later
                                              // builds believe they are inside this page.
                                              with_nav_registry(
                                                  [] { return true; }, outer, p,
                                                  Piece(Probe{[] { qev::panic("page failed"); }}));
                                          }),
                 qev::Panic);
    EXPECT_EQ(nav_context_depth(), 0u);
    EXPECT_TRUE(nav_visibility_snapshot().empty());
}

TEST_F(NavContextTest, ThePagePieceMountsAPageAndHearsItsEvents) {
    int heard = 0;
    const NodeId p = qev_reactive::with_owner(page, [&] {
        return NavPage::build(root, {"Stations", 1},
                              qev_core::tree::NodeHandler([&heard](auto&) { ++heard; }));
    });
    EXPECT_EQ(kind_of(p), qev_spec::piece_kind_name(qev_spec::PieceKind::NavPage));
    EXPECT_EQ(props_of<qev_spec::NavPageProps>(p).title, "Stations");
    EXPECT_EQ(props_of<qev_spec::NavPageProps>(p).place, 1);
    // The event is posted to the mounted page, and the queue is then drained, so the handler has
    // certainly run by the time the count is checked.
    post(p, qev_core::tree::events::Resized{300, 400});
    qev_core::tree::drain_events();
    EXPECT_EQ(heard, 1);
}

TEST_F(NavContextTest, BackLocksTellTheNavigationOnlyWhenTheCountCrossesZero) {
    // A real navigation node is mounted here because the lock sends its commands to a node, and
    // the test reads them back from there.
    const NodeId nav = qev_reactive::with_owner(page, [&] {
        return qev_core::tree::mount_piece(root, qev_spec::PieceKind::Nav,
                                           qev::AnyValue::of(qev_spec::NavNodeProps{}),
                                           std::make_shared<qev_core::layout::PassThroughLayout>(),
                                           {}, qev_core::tree::LayoutBoundary::No);
    });
    // The context itself is a temporary that ends with this statement. The lock is copied out of
    // it and keeps its own hold on the count.
    const BackLock lock = new_nav_context(nav).back_demand;
    // Releasing at zero must leave the count at zero. The calls up to the next check then run 0,
    // 1, 2, 1; if the count went below zero here, the later numbers would be off and the crossing
    // would be missed.
    nav_back_demand(lock, false);  // nothing to remove
    nav_back_demand(lock, true);
    nav_back_demand(lock, true);
    nav_back_demand(lock, false);
    EXPECT_EQ(*lock.count->borrow(), 1u);  // still locked
    // Of the four calls so far only the step from 0 to 1 sent a command. The steps to 2 and back
    // to 1 stay silent, since the navigation is already locked.
    EXPECT_EQ(sent_to("qev.nav"), (std::vector<std::string>{"can-pop=true"}));
    // The last release brings the count from 1 to 0, which is the other crossing and sends the
    // opposite flag.
    nav_back_demand(lock, false);
    EXPECT_EQ(sent_to("qev.nav"), (std::vector<std::string>{"can-pop=true", "can-pop=false"}));
}

TEST_F(NavContextTest, SidebarClaimsLastAsLongAsTheirOwners) {
    // Two sibling owners let one claim end while the other is still held.
    const auto first =
        qev_reactive::with_owner(page, [] { return qev_reactive::create_child_owner(); });
    const auto second =
        qev_reactive::with_owner(page, [] { return qev_reactive::create_child_owner(); });
    const std::size_t context = nav_context_depth();
    // Claims are counted per context depth, here the depth outside pages. The checks work from
    // this starting number and do not presume that it is zero.
    const uint64_t before = sidebar_claims(context);
    // A claim belongs to the owner that is current when it is made. There is no release call:
    // disposing that owner gives the claim back.
    qev_reactive::with_owner(first, [] { claim_sidebar(); });
    qev_reactive::with_owner(second, [] { claim_sidebar(); });
    EXPECT_EQ(sidebar_claims(context), before + 2);
    qev_reactive::dispose_owner(first);
    EXPECT_EQ(sidebar_claims(context), before + 1);
    qev_reactive::dispose_owner(second);
    EXPECT_EQ(sidebar_claims(context), before);
}

TEST_F(NavContextTest, TheConditionReadsItsThreeSignals) {
    using qev_reactive::Signal;
    struct Case {
        std::optional<bool> a;
        // The two layers differ: the outer one says whether the signal exists, the inner one is
        // the value it holds. `std::optional<bool>{}` in the table is thus a signal that exists
        // but is still unknown, while `std::nullopt` means no signal at all.
        std::optional<std::optional<bool>> b;
        std::optional<bool> c;
        bool expected;
    } cases[] = {
        {true, std::optional<bool>{}, std::nullopt, true},  // B unknown, C absent
        {true, true, true, false},
        {false, false, false, false},  // A false wins
        {true, false, true, true},     // B known and false
        {std::nullopt, std::nullopt, false, true},
    };
    // The second and fourth rows differ only in B: with A and C true, a true B gives false and a
    // false B gives true. The last row shows that a missing A does not hold the condition back.
    for (const Case& c : cases) {
        // An absent field creates no signal, so the condition is tested with signals truly missing
        // and not with signals holding a default.
        auto a = c.a ? std::optional(Signal<bool>::create(*c.a)) : std::nullopt;
        auto b = c.b ? std::optional(Signal<std::optional<bool>>::create(*c.b)) : std::nullopt;
        auto cc = c.c ? std::optional(Signal<bool>::create(*c.c)) : std::nullopt;
        // `nav_condition` returns a function. The signals are read when that function is called,
        // which happens here at once.
        EXPECT_EQ(nav_condition(a, b, cc)(), c.expected);
    }
}

}  // namespace
}  // namespace pieces_test
