// The stack navigation: keeping pages in step with the list, back and pops.
#include "qev_pieces/page_stack.hpp"

#include <gtest/gtest.h>

#include "qev_pieces/leaves.hpp"
#include "support/piece_fixture.hpp"

namespace pieces_test {
namespace {

using namespace qev_pieces;
using qev_reactive::Signal;

struct TestPage {
    std::string key;
    std::string to_key() const { return key; }
    static std::optional<TestPage> from_key(const std::string& k) {
        if (k.empty()) return std::nullopt;
        return TestPage{k};
    }
    std::string title() const { return "T" + key; }
    friend bool operator==(const TestPage&, const TestPage&) = default;
};

std::vector<TestPage> pages_of(std::initializer_list<const char*> keys) {
    std::vector<TestPage> out;
    for (const char* k : keys) out.push_back(TestPage{k});
    return out;
}

bool read_nav_command(qev::AnyRef u, std::string& out) {
    namespace c = qev_spec::nav_command;
    const auto* command = u.get_if<qev_spec::NavCommand>();
    if (command == nullptr) return false;
    if (std::holds_alternative<c::Pop>(*command)) out = "pop";
    if (const auto* x = std::get_if<c::PageTitle>(command)) out = fmt::format("title={},{}", x->text, x->flag);
    if (const auto* x = std::get_if<c::CanPop>(command)) out = fmt::format("can-pop={}", x->flag);
    return true;
}

class PageStackTest : public PieceTest {
  protected:
    PageStackTest() { update_readers.push_back(&read_nav_command); }

    NodeId build_stack(std::optional<PageStack<TestPage>::BackHook> hook = std::nullopt) {
        auto stack = PageStack<TestPage>(pages, box(EmptyPiece{}))
                         .page_builder(PageStack<TestPage>::Builder([this](const TestPage& p) {
                             sent.push_back(Sent{"builder", "build=" + p.key});
                             return box(EmptyPiece{});
                         }));
        if (hook) stack = std::move(stack).back_hook(*hook);
        return build(std::move(stack));
    }
    std::vector<std::string> log() {
        std::vector<std::string> out;
        for (const Sent& s : sent)
            if (s.kind == "builder" || s.kind == "qev.nav") out.push_back(s.what);
        sent.clear();
        return out;
    }
    void back_event(NodeId nav, bool native) {
        post(nav, qev_core::tree::events::Popped{static_cast<uint8_t>(native ? 1 : 0)});
        qev_core::tree::drain_events();
        qev_reactive::flush_effects();
    }

    struct EmptyPiece {
        NodeId build(NodeId parent) && { return qev_pieces::detail::EmptyPage{}.build(parent); }
    };

    Signal<std::vector<TestPage>> pages = Signal<std::vector<TestPage>>::create({});
};

TEST_F(PageStackTest, FollowsTheListPoppingBeyondTheCommonPrefixFirst) {
    const NodeId nav = build_stack();
    EXPECT_EQ(kind_of(nav), "qev.nav");
    ASSERT_EQ(children_of(nav).size(), 1u);  // the root page
    pages.set(pages_of({"A", "B", "C"}));
    qev_reactive::flush_effects();
    EXPECT_EQ(log(), (std::vector<std::string>{"build=A", "title=TA,false", "build=B",
                                               "title=TB,false", "build=C", "title=TC,false"}));
    EXPECT_EQ(children_of(nav).size(), 4u);
    pages.set(pages_of({"A", "D"}));
    qev_reactive::flush_effects();
    EXPECT_EQ(log(), (std::vector<std::string>{"pop", "pop", "build=D", "title=TD,false"}));
    EXPECT_EQ(children_of(nav).size(), 3u);
    pages.set(pages_of({"A", "D"}));  // an equal list changes nothing
    qev_reactive::flush_effects();
    EXPECT_TRUE(log().empty());
}

TEST_F(PageStackTest, BackEventsPopTheListAndANativePopSendsNoPop) {
    const NodeId nav = build_stack();
    pages.set(pages_of({"A", "B"}));
    qev_reactive::flush_effects();
    log();
    back_event(nav, true);  // the toolkit popped B itself
    EXPECT_EQ(pages.get_untracked(), pages_of({"A"}));
    EXPECT_TRUE(log().empty());
    back_event(nav, false);  // the back action: the piece pops A
    EXPECT_TRUE(pages.get_untracked().empty());
    EXPECT_EQ(log(), (std::vector<std::string>{"pop"}));
    back_event(nav, false);  // nothing left: nothing happens
    EXPECT_TRUE(log().empty());
}

TEST_F(PageStackTest, ABackHookThatHandlesTheBackKeepsTheStackAndHoldsTheBackLock) {
    bool handle = true;
    int consulted = 0;
    const NodeId nav = build_stack(PageStack<TestPage>::BackHook(
        [&](const PageStack<TestPage>::PopAction&) { return ++consulted, handle; }));
    pages.set(pages_of({"A"}));
    qev_reactive::flush_effects();
    EXPECT_EQ(log(), (std::vector<std::string>{"build=A", "title=TA,false", "can-pop=true"}));
    back_event(nav, false);
    EXPECT_EQ(consulted, 1);
    EXPECT_EQ(pages.get_untracked(), pages_of({"A"}));
    handle = false;
    back_event(nav, false);
    EXPECT_TRUE(pages.get_untracked().empty());
    EXPECT_EQ(log(), (std::vector<std::string>{"pop", "can-pop=false"}));
}

}  // namespace
}  // namespace pieces_test
