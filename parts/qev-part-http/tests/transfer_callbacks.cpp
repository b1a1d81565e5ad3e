// The libcurl callbacks called directly: header lines to one head, credits
// and pausing, reading the upload, progress only when it grows.
#include <gtest/gtest.h>

#include "fake_libcurl.hpp"
#include "linux/worker.hpp"

using namespace qev_part_http;

namespace {

// Keeps the delivered events in order. The observer holds a pointer to the recorder, so the
// recorder must stay in place while a transfer can still call it.
struct Recorder {
    std::vector<TransferEvent> events;
    TransferObserver observer() {
        return TransferObserver([this](TransferEvent e) { events.push_back(std::move(e)); });
    }
    // Copies out the events of one kind in the order they came, so a test can count them without
    // regard to the others.
    template <class T>
    std::vector<T> of() const {
        std::vector<T> out;
        for (const auto& e : events)
            if (const T* t = std::get_if<T>(&e)) out.push_back(*t);
        return out;
    }
};

// The transfer is declared last and therefore destroyed first, while the table it was built with
// and the recorder its observer writes to still exist.
struct Fixture {
    LibCurl lib = fake_curl::table();
    Recorder recorder;
    CurlTransfer transfer{lib, nullptr};
    Fixture() {
        transfer.observer = recorder.observer();
        transfer.url = "http://request/url";
    }
    // Feeds header lines as libcurl does, one call per line with its line break. An empty string
    // becomes a bare line break, which ends a head. The callback must report the full size as
    // taken, since libcurl treats any other count as an error.
    void lines(std::initializer_list<std::string> ls) {
        for (std::string l : ls) {
            l += "\r\n";
            EXPECT_EQ(curl_header_callback(l.data(), 1, l.size(), &transfer), l.size());
        }
    }
};

}  // namespace

TEST(TransferCallbacks, InterimHeadIsReplacedByTheFinalOne) {
    Fixture f;
    fake_curl::state().effective_url = "http://effective/";
    // The 100 response is dropped together with its X-Interim header when the next status line
    // starts. The line without a colon is skipped, and names and values are trimmed. The trailer
    // after the final head is ignored, so its blank line does not deliver a second head.
    f.lines({"HTTP/1.1 100 Continue", "X-Interim: 1", "", "HTTP/1.1 200 OK",
             "  Name  :  spaced value  ", "no colon here", "Content-Length: 5", "", "Trailer: late",
             ""});
    const auto heads = f.recorder.of<transfer_event::Head>();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].status, 200);
    EXPECT_EQ(heads[0].headers, (Headers{{"Name", "spaced value"}, {"Content-Length", "5"}}));
    EXPECT_EQ(heads[0].url, "http://effective/");
    EXPECT_EQ(heads[0].content_length, 5u);
}

// With gzip the Content-Length counts encoded bytes, not those the reader receives, so no length
// is given. Identity in any letter case changes nothing. A leading plus is accepted, while "1x" is
// dropped without losing the head.
TEST(TransferCallbacks, ContentLengthOnlyWithoutEncodingOrWithIdentity) {
    const struct {
        std::vector<std::string> headers;
        std::optional<uint64_t> length;
    } cases[] = {
        {{"Content-Encoding: gzip", "Content-Length: 10"}, std::nullopt},
        {{"Content-Encoding: IDENTITY", "Content-Length: 10"}, 10},
        {{"content-length: +12"}, 12},
        {{"Content-Length: 1x"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.lines({"HTTP/1.1 200 OK"});
        for (const auto& h : c.headers) f.lines({h});
        f.lines({""});
        const auto heads = f.recorder.of<transfer_event::Head>();
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_EQ(heads[0].content_length, c.length);
        EXPECT_EQ(heads[0].url, "http://request/url");  // effective URL query gave null
    }
}

// A status that is no number, negative, too large or absent gives no head, even though the header
// block ends normally.
TEST(TransferCallbacks, UnparsableStatusDeliversNoHead) {
    for (const char* status : {"HTTP/1.1 abc", "HTTP/1.1 -200 X", "HTTP/1.1 70000 X", "HTTP/1.1"}) {
        Fixture f;
        f.lines({status, "A: b", ""});
        EXPECT_TRUE(f.recorder.events.empty()) << status;
        EXPECT_FALSE(f.transfer.head_delivered);
    }
}

// The protocol word may be "ICY" without a version, as some audio stream servers send it, and the
// reason phrase may be missing.
TEST(TransferCallbacks, StatusLinesAreTakenWithoutRegardToCase) {
    for (const char* status :
         {"http/1.1 200 OK", "Http/2 200", "ICY 200 OK", "Icy 200 OK", "icy 200 ok"}) {
        Fixture f;
        f.lines({status, "A: b", ""});
        const auto heads = f.recorder.of<transfer_event::Head>();
        ASSERT_EQ(heads.size(), 1u) << status;
        EXPECT_EQ(heads[0].status, 200) << status;
        EXPECT_EQ(heads[0].headers, (Headers{{"A", "b"}})) << status;
    }
}

TEST(TransferCallbacks, BodyBeforeAnyHeadFailsTheTransfer) {
    Fixture f;
    // Credits are available, so the zero returned below cannot be mistaken for the effect of a
    // pause.
    f.transfer.credits = 4;
    f.lines({"NOT A STATUS 200", "A: b", ""});
    char data[] = "abc";
    // Taking 0 of 3 bytes makes libcurl stop the transfer with a write error. The actual reason is
    // kept in the transfer's failure field, and the observer hears nothing from this callback.
    EXPECT_EQ(curl_write_callback(data, 1, 3, &f.transfer), 0u);
    EXPECT_FALSE(f.transfer.paused);
    EXPECT_EQ(f.transfer.failure, HttpError::Io("the server sent no response head"));
    EXPECT_TRUE(f.recorder.events.empty());
}

TEST(TransferCallbacks, CreditsCountWriteCallsAndPauseAtZero) {
    Fixture f;
    f.lines({"HTTP/1.1 200 OK", ""});
    // Removes the head event so that what follows concerns the body alone.
    f.recorder.events.clear();
    char data[] = "abcdef";
    // A new transfer has no credits, so the first write pauses. libcurl keeps the refused data and
    // offers it again later, which is why the same three bytes are passed once more below.
    EXPECT_EQ(curl_write_callback(data, 1, 3, &f.transfer), curl::kWriteFuncPause);
    EXPECT_TRUE(f.transfer.paused);
    f.transfer.credits = 1;
    EXPECT_EQ(curl_write_callback(data, 1, 3, &f.transfer), 3u);
    // One credit pays for one call, whatever its size: the first used it up for three bytes, so
    // this one pauses again and "def" does not reach the observer.
    EXPECT_EQ(curl_write_callback(data + 3, 3, 1, &f.transfer), curl::kWriteFuncPause);
    const auto chunks = f.recorder.of<transfer_event::Chunk>();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].bytes, "abc");
}

TEST(TransferCallbacks, SharedBytesUploadIsReadInRoomSizedPieces) {
    Fixture f;
    // The second field is the read position, which moves on with each call: 65536 bytes, then the
    // remaining 34464, then 0 for the end.
    f.transfer.upload = upload::SharedBytes{std::make_shared<const std::string>(100000, 'u'), 0};
    std::vector<char> room(65536);
    EXPECT_EQ(curl_read_callback(room.data(), 1, room.size(), &f.transfer), 65536u);
    EXPECT_EQ(curl_read_callback(room.data(), 1, room.size(), &f.transfer), 34464u);
    EXPECT_EQ(curl_read_callback(room.data(), 1, room.size(), &f.transfer), 0u);
}

TEST(TransferCallbacks, ReaderErrorsAbortTheUpload) {
    struct Broken : BodyReader {
        std::expected<size_t, std::string> read(std::span<char>) override {
            return std::unexpected(std::string("broken"));
        }
    };
    Fixture f;
    f.transfer.upload = upload::Reader{std::make_unique<Broken>()};
    char room[16];
    // Returning 0 here would tell libcurl that the body had ended normally, and a cut-off upload
    // would look complete.
    EXPECT_EQ(curl_read_callback(room, 1, sizeof room, &f.transfer), curl::kReadFuncAbort);
    // A transfer without an upload reports the end at once.
    Fixture none;
    EXPECT_EQ(curl_read_callback(room, 1, sizeof room, &none.transfer), 0u);
}

TEST(TransferCallbacks, UploadProgressOnlyWhenItGrows) {
    Fixture f;
    // Traced in order: (0, 0) is silent, 10 is reported, a repeated 10 and a drop to 5 are silent,
    // 20 is reported, -1 is silent and 100 is reported. A total of 0 means it is unknown, so the
    // event for 20 carries none.
    for (auto [total, now] : std::vector<std::pair<curl::off_t, curl::off_t>>{
             {0, 0}, {100, 10}, {100, 10}, {100, 5}, {0, 20}, {100, -1}, {100, 100}}) {
        // A nonzero result would make libcurl abort the transfer.
        EXPECT_EQ(curl_progress_callback(&f.transfer, 0, 0, total, now), 0);
    }
    const auto progress = f.recorder.of<transfer_event::UploadProgress>();
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress[0].sent, 10u);
    EXPECT_EQ(progress[0].total, 100u);
    EXPECT_EQ(progress[1].sent, 20u);
    EXPECT_EQ(progress[1].total, std::nullopt);
    EXPECT_EQ(progress[2].sent, 100u);
}

TEST(TransferCallbacks, FailingObserverIsContained) {
    Fixture f;
    f.transfer.observer = TransferObserver([](TransferEvent) { throw std::runtime_error("boom"); });
    f.transfer.credits = 1;
    char data[] = "x";
    EXPECT_NO_THROW(curl_write_callback(data, 1, 1, &f.transfer));
}
