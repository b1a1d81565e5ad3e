// The exchange over a transport the test drives: the credit window, the lock
// rule, cancellation races and the ends of an exchange.
#include <gtest/gtest.h>

#include <thread>

#include "client/completion.hpp"
#include "client/exchange.hpp"
#include "client_support.hpp"
#include "fake_transport.hpp"

using namespace qev_part_http;
using namespace std::chrono_literals;
using http_test::FakeTransport;
namespace ev = transfer_event;

namespace {

// Drives the exchange through FakeTransport, so a test decides when each head, chunk and end
// arrives. Sending a request starts a FakeTransfer; the test fetches it by index, delivers events,
// and then checks the result along with the credits granted and the cancels counted. A completion
// passed to send runs before deliver returns, so its result can be checked directly afterwards.
// Where fetch_streaming blocks the caller, a second thread delivers the events.
struct FakeClient {
    // Declared before client, because members are initialised in this order and the client's
    // initialiser reads transport.
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    HttpClient client;
    explicit FakeClient(ClientConfig config = {}) : client(with(std::move(config), transport)) {}
    static ClientConfig with(ClientConfig c, std::shared_ptr<FakeTransport> t) {
        c.transport = std::move(t);
        return c;
    }
};

ev::Head head(uint16_t status, Headers headers = {}) {
    return ev::Head{status, std::move(headers), "http://h/", std::nullopt};
}

struct SlowHandler : HttpStreamHandler {
    std::shared_ptr<http_test::FakeTransfer> transfer;
    uint32_t consumed = 0;
    uint32_t worst_excess = 0;
    bool on_head(uint16_t, const Headers&) override { return true; }
    std::expected<void, HttpError> on_chunk(std::string_view) override {
        ++consumed;
        // Granted credits beyond what was taken: chunks queued or in flight.
        const uint32_t granted = transfer->granted_total();
        // The counters are unsigned, so the comparison keeps a smaller granted total from wrapping
        // to a huge excess.
        worst_excess = std::max(worst_excess, granted > consumed ? granted - consumed : 0);
        std::this_thread::sleep_for(1ms);
        return {};
    }
};

}  // namespace

TEST(ExchangeDispatch, SlowConsumerNeverHasMoreThanFourChunksOutstanding) {
    FakeClient s;
    SlowHandler handler;
    // fetch_streaming blocks until the transfer ends, so the events have to come from another
    // thread.
    std::thread producer([&] {
        ASSERT_TRUE(http_test::eventually([&] { return s.transport->started() > 0; }));
        auto t = s.transport->transfer(0);
        handler.transfer = t;
        t->deliver(head(200));
        uint32_t delivered = 0;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (delivered < 40) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "no credit granted after " << delivered << " chunks";
                break;  // end the transfer, so that the fetch returns
            }
            // Chunks are sent only against credit: with 4 granted and 4 delivered, the producer
            // waits until another grant arrives.
            if (t->granted_total() > delivered) {
                t->deliver(ev::Chunk{std::string(10, 'c')});
                ++delivered;
            } else {
                std::this_thread::sleep_for(100us);
            }
        }
        t->deliver(ev::Finished{});
        t->deliver(ev::Done{});
    });
    // The handler's transfer pointer is set before the head is delivered.
    auto summary = s.client.fetch_streaming(HttpRequest::get("http://h/"), handler);
    producer.join();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->bytes, 400u);
    EXPECT_EQ(handler.consumed, 40u);
    EXPECT_LE(handler.worst_excess, 4u);
    // The upper bound is the window of four; the lower one shows that credit is given ahead of
    // consumption and not one chunk at a time.
    EXPECT_GE(handler.worst_excess, 2u);
}

TEST(ExchangeDispatch, RedirectCallbackNeedsAClientThatFollowsRedirects) {
    FakeClient s;
    ClientConfig config;
    config.transport = std::make_shared<FakeTransport>(TransportCapabilities{});
    // The capabilities passed above lack kClientFollowsRedirects, which FakeTransport::defaults()
    // sets, so the client could not consult a redirect callback and send is expected to refuse.
    config.on_redirect = RedirectCallback([](const RedirectInfo&, RedirectResponder) {});
    HttpClient client(config);
    std::optional<HttpResult> result;
    const auto caller = std::this_thread::get_id();
    std::thread::id ran_on;
    client.send(HttpRequest::get("http://h/"), [&](HttpResult r) {
        ran_on = std::this_thread::get_id();
        result = std::move(r);
    });
    ASSERT_TRUE(result) << "delivered before send returned";
    EXPECT_EQ(result->error(), HttpError::Unsupported());
    EXPECT_EQ(ran_on, caller);
}

TEST(ExchangeDispatch, CancelBeforeHeadReleasesCompletionUncalled) {
    FakeClient s;
    int completions = 0;
    RequestHandle handle =
        s.client.send(HttpRequest::get("http://h/"), [&](HttpResult) { ++completions; });
    auto t = s.transport->transfer(0);
    std::move(handle).cancel();
    // Cancelling makes the fake report Failed(Cancelled) at once, and even that must not reach the
    // completion.
    EXPECT_EQ(t->cancel_count(), 1);
    t->deliver(head(200));  // late events find a completed exchange
    t->deliver(ev::Done{});
    EXPECT_EQ(completions, 0);
}

TEST(ExchangeDispatch, TransferEndingWithoutHeadFails) {
    FakeClient s;
    std::optional<HttpResult> result;
    s.client.send(HttpRequest::get("http://h/"), [&](HttpResult r) { result = std::move(r); });
    // Done normally follows a head; arriving first it must still finish the exchange, or the
    // caller would wait forever.
    s.transport->transfer(0)->deliver(ev::Done{});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error(), HttpError::Io("the exchange ended without a response"));
}

TEST(ExchangeDispatch, EventsOfASupersededAttemptAreIgnored) {
    FakeClient s;
    std::optional<HttpResult> result;
    s.client.send(HttpRequest::get("http://h/a"), [&](HttpResult r) { result = std::move(r); });
    auto first = s.transport->transfer(0);
    // The redirect is followed inside deliver: "/b" is resolved against the host h, the second
    // transfer starts and the first is cancelled.
    first->deliver(head(302, {{"Location", "/b"}}));
    ASSERT_EQ(s.transport->started(), 2u);
    EXPECT_EQ(first->cancel_count(), 1);
    EXPECT_EQ(s.transport->transfer(1)->request.url, "http://h/b");
    first->deliver(ev::Chunk{"old"});
    first->deliver(ev::Done{});
    EXPECT_FALSE(result);
    auto second = s.transport->transfer(1);
    second->deliver(ev::Head{200, {}, "http://h/b", std::nullopt});
    second->deliver(ev::Chunk{"new"});
    second->deliver(ev::Finished{});
    second->deliver(ev::Done{});
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->body, "new");
    EXPECT_EQ((*result)->metrics->redirect_count, 1u);
}

TEST(ExchangeDispatch, GrantsBeforeTheControlExistsAreReplayed) {
    // A transport that reports the head from inside `start`, before the
    // exchange has its control: the first grant must still reach it.
    struct EagerTransport final : HttpTransport {
        mutable std::shared_ptr<http_test::FakeTransfer> transfer;
        TransportCapabilities capabilities() const override { return FakeTransport::defaults(); }
        std::shared_ptr<TransferControl> start(PreparedRequest request,
                                               TransferObserver observer) const override {
            FakeTransport inner;
            auto control = inner.start(std::move(request), std::move(observer));
            // The transfer is shared, so it outlives the local FakeTransport that created it.
            transfer = inner.transfer(0);
            transfer->deliver(head(200));
            return control;
        }
    };
    auto transport = std::make_shared<EagerTransport>();
    ClientConfig config;
    config.transport = transport;
    HttpClient client(config);
    client.send(HttpRequest::get("http://h/"), [](HttpResult) {});
    // The four credits were granted while start was still running, when the exchange had no
    // control to pass them to; the total shows that they were kept and applied once.
    EXPECT_EQ(transport->transfer->granted_total(), 4u);
    transport->transfer->deliver(ev::Done{});
}

TEST(ExchangeDispatch, SinkRefusingTheFirstChunkCancelsTheTransfer) {
    FakeClient s;
    auto exchange = submit(s.client.core(), HttpRequest::get("http://h/"),
                           [](std::expected<FinalHead, HttpError> outcome) {
                               ASSERT_TRUE(outcome);
                               auto ex = outcome->body.take();
                               // The sink is installed from the completion, before any chunk has
                               // arrived. Its false return for the first chunk ends the exchange
                               // and cancels the transfer.
                               install_body_sink(ex, [](BodyEvent) { return false; });
                           });
    auto t = s.transport->transfer(0);
    t->deliver(head(200));
    t->deliver(ev::Chunk{"first"});
    EXPECT_EQ(t->cancel_count(), 1);
    std::lock_guard lock(exchange->mutex);
    EXPECT_EQ(exchange->phase, ExchangePhase::Completed);
    EXPECT_TRUE(exchange->body_queue.empty());
}

TEST(ExchangeDispatch, OutsideCallsUnderTheLockFailLoudly) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check exists in debug builds";
#else
    FakeClient s;
    auto exchange = submit(s.client.core(), HttpRequest::get("http://h/"), [](auto) {});
    Actions actions;
    actions.push_back([] {});
    {
        ExchangeLock lock(*exchange);
        try {
            // An outside call can come straight back into the exchange, as FakeTransport's cancel
            // does by reporting Failed before it returns. With the lock held that could deadlock,
            // so run_actions panics instead.
            run_actions(actions);
            ADD_FAILURE() << "no panic";
        } catch (const qev::Panic& p) {
            EXPECT_STREQ(p.what(),
                         "qev http: an outside call was made while an exchange lock was held");
        }
    }
    // The inner block has released the lock by now. No event ended the transfer, so the exchange
    // is ended here.
    abort_exchange(exchange);
#endif
}

TEST(ExchangeDispatch, BodyReaderYieldsChunksThenTheEndAgain) {
    FakeClient s;
    auto slot = std::make_shared<CompletionSlot>();
    auto owner = submit(s.client.core(), HttpRequest::get("http://h/"), SlotCompletion(slot));
    auto t = s.transport->transfer(0);
    t->deliver(head(200));
    for (const char* c : {"a", "b", "c"}) t->deliver(ev::Chunk{c});
    t->deliver(ev::Done{});
    // Stored before the first poll: returned without waiting.
    auto outcome = poll_outcome(*slot, qev_async::Waker());
    // Index 0 is the ready outcome; an empty Waker is enough because nothing has to be woken.
    ASSERT_EQ(outcome.index(), 0u);
    auto exchange = std::get<0>(outcome)->body.take();
    std::string body;
    for (int i = 0; i < 3; ++i) body += std::get<std::string>(next_chunk_blocking(exchange));
    EXPECT_EQ(body, "abc");
    EXPECT_TRUE(std::holds_alternative<BodyEnd>(next_chunk_blocking(exchange)));
    // The end is not consumed by reading it, so a second read returns it again and does not block.
    EXPECT_TRUE(std::holds_alternative<BodyEnd>(next_chunk_blocking(exchange)));
}

TEST(ExchangeDispatch, SlotReportsAnExchangeThatEndedWithoutOutcome) {
    // A completion destroyed without being called stores Cancelled in its slot, so that
    // wait_outcome returns and does not wait for good.
    auto slot = std::make_shared<CompletionSlot>();
    { SlotCompletion dropped(slot); }
    EXPECT_EQ(wait_outcome(*slot).error(), HttpError::Cancelled());

    auto replaced = std::make_shared<CompletionSlot>();
    SlotCompletion completion(replaced);
    completion(std::unexpected(HttpError::Timeout()));
    // A later outcome overwrites an earlier one that nobody has taken yet, so Dns is what the wait
    // returns.
    completion(std::unexpected(HttpError::Dns()));
    EXPECT_EQ(wait_outcome(*replaced).error(), HttpError::Dns());
}
