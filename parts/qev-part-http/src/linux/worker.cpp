// The worker thread, its channel, and the easy-handle set-up of a transfer.
#include "linux/worker.hpp"

#include <fcntl.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <thread>
#include <unordered_map>

#include "client/body_readers.hpp"
#include "qev/atomic_file.hpp"
#include "qev/utf8.hpp"

namespace qev_part_http {

// What calling threads share with the worker thread. The mutex guards the queue only; the other
// fields are set before the channel is handed out and do not change. The multi handle is driven by
// the worker alone, and other threads may only call curl_multi_wakeup on it.
struct WorkerChannel {
    const LibCurl* lib = nullptr;
    curl::Multi* multi = nullptr;
    bool websocket = false;  // the loaded libcurl carries WebSocket
    std::mutex mutex;
    std::deque<WorkerCommand> queue;
};

namespace {

// The process-wide channel; never destroyed.
WorkerChannel* worker_channel() {
    // Null when libcurl is unavailable or gives no multi handle; that answer is kept for the life
    // of the process.
    static WorkerChannel* const channel = make_worker_channel(libcurl());
    return channel;
}

// Counts from 1, because id 0 marks a control that has no transfer behind it.
std::atomic<uint64_t> next_transfer_id{1};

// Queues first and wakes afterwards: a wakeup sent while the worker is not waiting makes its next
// curl_multi_poll return at once, so a command is not left lying until the poll times out.
void post_command(WorkerChannel& channel, WorkerCommand command) {
    {
        std::lock_guard lock(channel.mutex);
        channel.queue.push_back(std::move(command));
    }
    channel.lib->curl_multi_wakeup(channel.multi);
}

// Knows its transfer by id only and never touches it, so it may outlive it: the worker ignores a
// grant or cancel whose id is no longer in its map. A failed start gets a null channel and id 0,
// and both methods then do nothing.
class CurlControl final : public TransferControl {
  public:
    CurlControl(WorkerChannel* channel, uint64_t id) : channel_(channel), id_(id) {}
    void grant(uint32_t n) override {
        if (id_ != 0) post_command(*channel_, worker_command::Grant{id_, n});
    }
    void cancel() override {
        if (id_ != 0) post_command(*channel_, worker_command::Cancel{id_});
    }

  private:
    WorkerChannel* channel_;
    uint64_t id_;
};

// Needs no check for id 0, since it is created only after a start was queued; failed starts get a
// different control.
class CurlWebSocketControl final : public WebSocketControl {
  public:
    CurlWebSocketControl(WorkerChannel* channel, uint64_t id) : channel_(channel), id_(id) {}
    void send(WebSocketMessage message, WebSocketSendDone done) override {
        post_command(*channel_, worker_command::WsSend{id_, std::move(message), std::move(done)});
    }
    void ping(WebSocketSendDone done) override {
        // Answered at once on the calling thread, without going through the worker.
        if (done) done(std::unexpected(HttpError::Unsupported()));
    }
    void close(uint16_t code, std::string reason) override {
        post_command(*channel_, worker_command::WsClose{id_, code, std::move(reason)});
    }
    void grant(uint32_t n) override { post_command(*channel_, worker_command::Grant{id_, n}); }

  private:
    WorkerChannel* channel_;
    uint64_t id_;
};

// A start failure, to whichever observer the record has.
void fail_start(const StartRecord& record, const std::optional<TransferObserver>& observer,
                const std::optional<WebSocketObserver>& ws_observer, HttpError error) {
    if (record.websocket) {
        post_websocket_event(ws_observer, ws_event::Error{std::move(error)});
    } else {
        post_transfer_event(observer, transfer_event::Failed{std::move(error)});
    }
}

// Rounds down to whole milliseconds and keeps the result within a long: 2,500,000 ns gives 2, a
// negative duration gives 0, and a value too large for a 32-bit long becomes its maximum.
long milliseconds(std::chrono::nanoseconds d) {
    if (d.count() <= 0) return 0;
    const auto ms = d.count() / 1'000'000;
    return ms > std::numeric_limits<long>::max() ? std::numeric_limits<long>::max()
                                                 : static_cast<long>(ms);
}

std::string os_error_text(int error) {
    return qev::error_text(error) + " (os error " + std::to_string(error) + ")";
}

// State of the worker thread. Its methods run on that thread only, so the maps need no lock. The
// first map owns the transfers by id; the second leads from an easy handle back to the id, because
// libcurl's completion messages name only the handle. Observers called from here that use a
// control merely queue a command, so the maps do not change under a running method.
struct Worker {
    WorkerChannel& channel;
    const LibCurl& lib;
    std::unordered_map<uint64_t, std::unique_ptr<CurlTransfer>> transfers;
    std::unordered_map<curl::Easy*, uint64_t> by_easy;

    void handle(WorkerCommand& command) {
        if (auto* start = std::get_if<worker_command::Start>(&command)) {
            StartRecord& record = *start->record;
            auto built = build_transfer(lib, record);
            if (!built) {
                // The record still holds its observers here, because build_transfer takes them
                // only after its last possible failure.
                fail_start(record, record.observer, record.ws_observer, built.error());
                return;
            }
            std::unique_ptr<CurlTransfer> transfer = std::move(*built);
            const curl::MultiCode code = lib.curl_multi_add_handle(channel.multi, transfer->easy);
            if (code != curl::code::kOk) {
                // By now the observers have moved from the record into the transfer, so they are
                // taken out before it is destroyed and its easy handle with it.
                auto observer = std::move(transfer->observer);
                auto ws_observer = std::move(transfer->ws_observer);
                transfer.reset();
                fail_start(
                    record, observer, ws_observer,
                    HttpError::Io("libcurl refused the transfer (" + std::to_string(code) + ")"));
                return;
            }
            // Marks that the handle must leave the multi handle before it is freed; detach relies
            // on this flag.
            transfer->attached = true;
            by_easy[transfer->easy] = record.id;
            transfers[record.id] = std::move(transfer);
        } else if (auto* grant = std::get_if<worker_command::Grant>(&command)) {
            auto found = transfers.find(grant->id);
            if (found == transfers.end()) return;
            CurlTransfer& t = *found->second;
            t.credits += grant->credits;
            if (t.paused) {
                // Cleared before the call, because curl_easy_pause can deliver held data to the
                // write callback before it returns; clearing it afterwards would wipe out a pause
                // set in there.
                t.paused = false;
                lib.curl_easy_pause(t.easy, curl::kPauseContinue);
            }
        } else if (auto* send = std::get_if<worker_command::WsSend>(&command)) {
            auto found = transfers.find(send->id);
            // The connection has already ended, so the message cannot be queued, but its
            // completion still hears of the failure.
            if (found == transfers.end()) {
                if (send->done)
                    send->done(std::unexpected(HttpError::Io("the WebSocket is closed")));
                return;
            }
            CurlTransfer& t = *found->second;
            // Sends made before the handshake ends stay queued; finish_websocket_handshake flushes
            // them once the connection is open.
            t.send_queue.emplace_back(std::move(send->message), std::move(send->done));
            if (t.open) flush_websocket_sends(t);
        } else if (auto* close = std::get_if<worker_command::WsClose>(&command)) {
            auto found = transfers.find(close->id);
            if (found == transfers.end()) return;
            CurlTransfer& t = *found->second;
            // The close frame joins the same queue as the messages, so those accepted before it go
            // out first.
            t.send_queue.emplace_back(ws_message::Close{close->code, std::move(close->reason)},
                                      WebSocketSendDone([](std::expected<void, HttpError>) {}));
            if (t.open) flush_websocket_sends(t);
        } else {
            const uint64_t id = std::get<worker_command::Cancel>(command).id;
            auto found = transfers.find(id);
            // A cancel that arrives after the transfer has ended finds nothing and has no effect,
            // so the observer does not get a second final event.
            if (found != transfers.end()) fail(found, HttpError::Cancelled());
        }
    }

    // Ends a transfer that libcurl has not completed: its handle goes first,
    // then the observer hears the failure.
    void fail(decltype(transfers)::iterator found, HttpError error) {
        // Ownership moves out of the map first, since erasing the entry would otherwise destroy
        // the transfer while its handle is still attached.
        std::unique_ptr<CurlTransfer> transfer = std::move(found->second);
        transfers.erase(found);
        detach(*transfer);
        // Moved out so that it outlives the transfer, which is gone, with its connection handle
        // and upload body, by the time the observer runs.
        auto observer = std::move(transfer->observer);
        transfer->observer.reset();
        transfer.reset();
        post_transfer_event(observer, transfer_event::Failed{std::move(error)});
    }

    // Fails every transfer paused for longer than its stall limit: libcurl
    // neither reads a paused transfer's socket nor times it.
    void end_overdue_pauses() {
        const auto now = std::chrono::steady_clock::now();
        // Ids are collected first because fail erases from the map, which would invalidate the
        // iterator of the loop.
        std::vector<uint64_t> overdue;
        for (const auto& [id, transfer] : transfers)
            if (transfer->paused && now - transfer->paused_at >= transfer->stall_limit)
                overdue.push_back(id);
        for (uint64_t id : overdue) fail(transfers.find(id), HttpError::Timeout());
    }

    // Must run before an attached transfer is destroyed, because an easy handle has to leave the
    // multi handle before it is cleaned up. A second call does nothing.
    void detach(CurlTransfer& t) {
        if (!t.attached) return;
        by_easy.erase(t.easy);
        lib.curl_multi_remove_handle(channel.multi, t.easy);
        t.attached = false;
    }

    // Ends the transfer that a completion message names. It leaves the map before any observer
    // runs; only a WebSocket whose handshake succeeded is put back.
    void complete(curl::Easy* easy, curl::Code result) {
        auto id = by_easy.find(easy);
        // A handle that has been detached in the meantime has no entry here, and its message is
        // dropped.
        if (id == by_easy.end()) return;
        auto found = transfers.find(id->second);
        if (found == transfers.end()) return;
        const uint64_t transfer_id = found->first;
        std::unique_ptr<CurlTransfer> transfer = std::move(found->second);
        transfers.erase(found);
        if (transfer->websocket) {
            // An open WebSocket stays in the multi handle, which libcurl no
            // longer drives for it: taking a connect-only handle out of the
            // multi handle closes its connection.
            if (finish_websocket_handshake(*transfer, result)) {
                // Stored again under the same id, so sends and grants from its control still find
                // it; its by_easy entry was never removed.
                transfers[transfer_id] = std::move(transfer);
            } else {
                detach(*transfer);
            }
            return;
        }
        detach(*transfer);
        auto observer = std::move(transfer->observer);
        transfer->observer.reset();
        if (result != curl::code::kOk) {
            // A failure recorded on the transfer itself takes precedence over the translation of
            // libcurl's code. It is copied here because the transfer is destroyed before the
            // observer hears it.
            const HttpError error = transfer->failure.value_or(curl_error(lib, result));
            transfer.reset();
            post_transfer_event(observer, transfer_event::Failed{error});
        } else if (!transfer->head_delivered) {
            // libcurl can report success although no response head reached the observer; this
            // counts as a failure, so Finished is not posted without a head.
            transfer.reset();
            post_transfer_event(
                observer, transfer_event::Failed{HttpError::Io("the server sent no response")});
        } else {
            // Read before the reset, because the figures live in the easy handle that the transfer
            // frees. Finished, with the metrics, comes before Done.
            TransferMetrics metrics = read_metrics(*transfer);
            transfer.reset();
            post_transfer_event(observer, transfer_event::Finished{std::move(metrics)});
            post_transfer_event(observer, transfer_event::Done{});
        }
    }

    // libcurl counts its times from the start of the transfer, so the length of a phase is the
    // difference of two of them. With lookup at 20 ms, connect at 50 ms and TLS ready at 130 ms,
    // the results are 20 ms for DNS, 30 ms to connect and 80 ms for TLS. The first-byte and total
    // times stay counted from the start.
    TransferMetrics read_metrics(CurlTransfer& t) {
        // Reads any curl_off_t figure, the byte counts below included. A failed query or a
        // negative value gives nothing, and the metric stays unset.
        const auto micros = [&](curl::Info what) -> std::optional<int64_t> {
            curl::off_t v = 0;
            if (lib.curl_easy_getinfo(t.easy, what, &v) != curl::code::kOk || v < 0)
                return std::nullopt;
            return v;
        };
        const auto duration = [](int64_t us) {
            return std::chrono::nanoseconds(std::chrono::microseconds(us));
        };
        TransferMetrics m;
        const auto lookup = micros(curl::info::kNameLookupTimeT);
        const auto connect = micros(curl::info::kConnectTimeT);
        const auto app_connect = micros(curl::info::kAppConnectTimeT);
        if (lookup) m.dns_time = duration(*lookup);
        if (lookup && connect) m.connect_time = duration(std::max<int64_t>(0, *connect - *lookup));
        // Zero means that no TLS handshake took place, so the field stays unset instead of holding
        // a made-up duration.
        if (connect && app_connect && *app_connect > 0)
            m.tls_time = duration(std::max<int64_t>(0, *app_connect - *connect));
        if (auto v = micros(curl::info::kStartTransferTimeT)) m.first_byte_time = duration(*v);
        if (auto v = micros(curl::info::kTotalTimeT)) m.total_time = duration(*v);
        long version = 0;
        if (lib.curl_easy_getinfo(t.easy, curl::info::kHttpVersion, &version) == curl::code::kOk) {
            // The cases are libcurl's CURL_HTTP_VERSION numbers; with any other number the field
            // is left as it was.
            switch (version) {
                case 1:
                    m.http_version = "http/1.0";
                    break;
                case 2:
                    m.http_version = "http/1.1";
                    break;
                case 3:
                    m.http_version = "h2";
                    break;
                case 30:
                    m.http_version = "h3";
                    break;
                default:
                    break;
            }
        }
        // libcurl counts the new connections it had to open for the transfer, so zero means an
        // existing one was used.
        long connects = 0;
        if (lib.curl_easy_getinfo(t.easy, curl::info::kNumConnects, &connects) == curl::code::kOk)
            m.connection_reused = connects == 0;
        // The string belongs to the easy handle, so it has to be read while the transfer still
        // exists.
        const char* ip = nullptr;
        if (lib.curl_easy_getinfo(t.easy, curl::info::kPrimaryIp, &ip) == curl::code::kOk &&
            ip != nullptr)
            m.remote_address = qev::utf8::decode_lossy(ip);
        if (auto v = micros(curl::info::kSizeUploadT)) m.bytes_sent = static_cast<uint64_t>(*v);
        if (auto v = micros(curl::info::kSizeDownloadT))
            m.bytes_received = static_cast<uint64_t>(*v);
        return m;
    }

    // One round takes the queued commands, lets libcurl work, settles finished transfers, serves
    // open WebSockets, ends overdue pauses and then waits. Commands come first so that new
    // transfers and grants take part in the same round.
    [[noreturn]] void run() {
        for (;;) {
            std::deque<WorkerCommand> commands;
            {
                std::lock_guard lock(channel.mutex);
                // Swapping the whole queue out keeps the lock short and leaves it free while
                // commands run; an observer called from handle can then post a command of its own
                // without deadlock, and it is taken in the next round.
                commands.swap(channel.queue);
            }
            for (WorkerCommand& command : commands) handle(command);
            // Frees what the commands still hold, such as start records with their requests,
            // before the wait below instead of after it.
            commands.clear();
            int running = 0;
            lib.curl_multi_perform(channel.multi, &running);
            int left = 0;
            // Handle and result are passed on as plain values, because the message memory does not
            // survive taking the handle out of the multi handle, which complete does.
            while (curl::Message* message = lib.curl_multi_info_read(channel.multi, &left)) {
                if (message->msg != curl::kMessageDone) continue;
                complete(message->easy_handle, message->data.result);
            }
            std::vector<curl::WaitFd> fds;
            std::vector<uint64_t> drop;
            for (auto& [id, transfer] : transfers) {
                // A WebSocket still in its handshake is driven by curl_multi_perform like any
                // other transfer and needs no pass here.
                if (!transfer->websocket || !transfer->open) continue;
                curl::socket_t fd = -1;
                if (!websocket_pass(*transfer, fd)) {
                    // A false return means the observer has had its final event. The entry is
                    // erased after the loop, since erasing it here would break the iteration.
                    drop.push_back(id);
                } else if (fd != -1) {
                    // libcurl does not watch the socket of an open connect-only handle, so it is
                    // added to the wait; otherwise incoming frames would be noticed only when the
                    // poll times out.
                    fds.push_back(curl::WaitFd{fd, curl::kWaitPollIn, 0});
                }
            }
            for (uint64_t id : drop) {
                detach(*transfers.at(id));
                transfers.erase(id);
            }
            end_overdue_pauses();
            // Returns early on socket activity or a wakeup. The limit of 1000 ms also makes sure
            // that paused transfers, for which no event may ever come, are checked about once a
            // second.
            lib.curl_multi_poll(channel.multi, fds.data(), static_cast<unsigned>(fds.size()), 1000,
                                nullptr);
        }
    }
};

// Started by the first transfer that finds a usable channel; a failed start
// is tried again by the next transfer.
bool ensure_worker_thread(WorkerChannel& channel) {
    static std::mutex mutex;
    static bool started = false;
    // Held through the whole start, so that two first transfers at the same moment cannot create
    // two threads driving one multi handle.
    std::lock_guard lock(mutex);
    if (started) return true;
    try {
        std::thread thread([&channel] {
            // The worker lives on the stack of its own thread and only refers to the channel and
            // the table, so both must last as long as the process.
            Worker worker{channel, *channel.lib, {}, {}};
            worker.run();
        });
        // Linux limits a thread name to 15 characters; this one has 13.
        pthread_setname_np(thread.native_handle(), "qev-http-curl");
        // Nothing joins the thread, as its loop never returns.
        thread.detach();
        // Set only after the thread exists, so a std::system_error from its creation leaves the
        // next call free to try again.
        started = true;
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace

// The channel points into the loaded table instead of copying it, so the argument must outlive the
// channel. Without a table or a multi handle the result is null, which the start functions report
// as unsupported.
WorkerChannel* make_worker_channel(const LoadedCurl& loaded) {
    if (!loaded.table) return nullptr;
    curl::Multi* multi = loaded.table->curl_multi_init();
    if (multi == nullptr) return nullptr;
    auto* channel = new WorkerChannel;
    channel->lib = &*loaded.table;
    channel->multi = multi;
    channel->websocket = loaded.capabilities.has(TransportCapabilities::kWebSocket);
    return channel;
}

// Frees the string lists here because libcurl keeps only pointers to them. It does not take the
// handle out of the multi handle, so an attached transfer must go through detach first.
CurlTransfer::~CurlTransfer() {
    if (header_list != nullptr) lib.curl_slist_free_all(header_list);
    if (proxy_header_list != nullptr) lib.curl_slist_free_all(proxy_header_list);
    if (status_alias_list != nullptr) lib.curl_slist_free_all(status_alias_list);
    if (easy != nullptr) lib.curl_easy_cleanup(easy);
}

// Sorts libcurl's codes into the client's error kinds. The message text is kept for bad URLs, TLS
// failures and the general I/O case; the other kinds carry none. A null text from libcurl becomes
// an empty string.
HttpError curl_error(const LibCurl& lib, curl::Code code) {
    const char* raw = lib.curl_easy_strerror(code);
    std::string text = raw != nullptr ? qev::utf8::decode_lossy(raw) : std::string();
    switch (code) {
        case curl::code::kUrlMalformat:
            return HttpError::BadUrl(std::move(text));
        case curl::code::kCouldntResolveProxy:
        case curl::code::kCouldntResolveHost:
            return HttpError::Dns();
        case curl::code::kCouldntConnect:
            return HttpError::Connect();
        case curl::code::kOperationTimedOut:
            return HttpError::Timeout();
        case curl::code::kSslConnectError:
        case curl::code::kSslCertProblem:
        case curl::code::kSslCipher:
        case curl::code::kPeerFailedVerification:
        case curl::code::kSslCaCertBadFile:
        case curl::code::kSslIssuerError:
        case curl::code::kSslPinnedPubKeyNotMatch:
        case curl::code::kSslInvalidCertStatus:
            return HttpError::Tls(std::move(text));
        default:
            return HttpError::Io(std::move(text));
    }
}

// Turns a start record into a configured easy handle that is not yet attached. It first opens the
// body and checks the strings, where it may still fail, then takes the observers, then sets the
// options. It consumes parts of the record, such as the stream reader, so a record is built only
// once.
std::expected<std::unique_ptr<CurlTransfer>, HttpError> build_transfer(const LibCurl& lib,
                                                                       StartRecord& record) {
    curl::Easy* easy = lib.curl_easy_init();
    if (easy == nullptr)
        return std::unexpected(HttpError::Io("libcurl could not start a transfer"));
    // Owns the handle from here on, so each error return below also frees it.
    auto transfer = std::make_unique<CurlTransfer>(lib, easy);
    PreparedRequest& request = record.request;

    // Stays 0 for an empty body; a stream may have no length at all.
    std::optional<uint64_t> length = 0;
    if (auto* bytes = std::get_if<prepared::Bytes>(&request.body)) {
        length = bytes->bytes->size();
        transfer->upload = upload::SharedBytes{bytes->bytes, 0};
    } else if (auto* file = std::get_if<prepared::File>(&request.body)) {
        // The file is opened on the worker thread when the transfer starts, not when the request
        // is made, and close-on-exec keeps the descriptor out of child processes. The length below
        // is the size noted in the request, not one measured here.
        const int fd = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(HttpError::Io(os_error_text(errno)));
        transfer->upload = upload::Reader{std::make_unique<FileReader>(fd)};
        length = file->size;
    } else if (auto* stream = std::get_if<prepared::Stream>(&request.body)) {
        std::unique_ptr<BodyReader> reader;
        {
            std::lock_guard lock(stream->slot->mutex);
            // Taking the reader out under the lock makes a stream body usable once: a second start
            // with the same slot finds it empty and fails below.
            reader = std::move(stream->slot->reader);
        }
        if (!reader)
            return std::unexpected(HttpError::Io("the request body stream was already sent"));
        transfer->upload = upload::Reader{std::move(reader)};
        length = stream->length;
    }
    const bool has_body = !std::holds_alternative<prepared::Empty>(request.body);
    // -1 tells libcurl that the size is unknown. It stands for a stream without a length and for a
    // length beyond the signed 64-bit range; a body of 1500 bytes simply gives 1500.
    const curl::off_t curl_length =
        length && *length <= static_cast<uint64_t>(std::numeric_limits<curl::off_t>::max())
            ? static_cast<curl::off_t>(*length)
            : -1;

    transfer->url = request.url;
    // libcurl takes C strings, so an embedded NUL would silently cut the URL or the method short
    // and send a different request.
    if (request.url.find('\0') != std::string::npos)
        return std::unexpected(HttpError::BadUrl(request.url));
    if (request.method.find('\0') != std::string::npos)
        return std::unexpected(HttpError::Unsupported());
    // Taken only once nothing can fail, so a failed start still reaches it.
    transfer->observer = std::move(record.observer);
    // A moved-from optional still counts as holding a value, so it is emptied explicitly.
    record.observer.reset();
    transfer->ws_observer = std::move(record.ws_observer);
    record.ws_observer.reset();
    transfer->websocket = record.websocket;
    transfer->max_message_bytes = request.max_message_bytes;

    // libcurl copies string options; the header list and the transfer
    // itself live as long as the easy handle.
    CurlTransfer* t = transfer.get();
    setopt_pointer(lib, easy, curl::opt::kUrl, transfer->url.c_str());
    // Keeps libcurl from using signals for its timeouts, which does not work in a process with
    // several threads.
    setopt_long(lib, easy, curl::opt::kNoSignal, 1);
    // libcurl follows no redirect by itself; a 3xx answer ends the transfer like any other
    // response.
    setopt_long(lib, easy, curl::opt::kFollowLocation, 0);
    setopt_function(lib, easy, curl::opt::kHeaderFunction, &curl_header_callback);
    setopt_pointer(lib, easy, curl::opt::kHeaderData, t);
    const long connect_ms = milliseconds(request.connect_timeout);
    setopt_long(lib, easy, curl::opt::kConnectTimeoutMs, connect_ms);
    // Without a total timeout libcurl sets no overall limit. WebSocket starts never carry one, so
    // an open connection is not cut off by it.
    if (record.total_timeout)
        setopt_long(lib, easy, curl::opt::kTimeoutMs, milliseconds(*record.total_timeout));
    if (record.websocket) {
        if (!request.ws_protocols.empty()) {
            // Joins the offered protocols into one header value, so chat and superchat become
            // "chat, superchat"; the header then passes through the list loop below with the
            // others.
            std::string joined;
            for (const std::string& p : request.ws_protocols) {
                if (!joined.empty()) joined += ", ";
                joined += p;
            }
            request.headers.push_back(Header{"Sec-WebSocket-Protocol", std::move(joined)});
        }
        // libcurl performs the upgrade and then reports the transfer as done, which leads complete
        // to finish_websocket_handshake. Frames are read and sent directly afterwards, so no body
        // callbacks are set.
        setopt_long(lib, easy, curl::opt::kConnectOnly, curl::kConnectOnlyWebSocket);
    } else {
        setopt_function(lib, easy, curl::opt::kWriteFunction, &curl_write_callback);
        setopt_pointer(lib, easy, curl::opt::kWriteData, t);
        setopt_long(lib, easy, curl::opt::kBufferSize, 65536);
        // Together with the low-speed time, this makes libcurl time out a transfer that moves less
        // than one byte per second for that long.
        setopt_long(lib, easy, curl::opt::kLowSpeedLimit, 1);
        // Derived from the connect timeout in whole seconds, at least 1, because a time of 0 would
        // switch libcurl's check off: 10,500 ms gives 10 s and 400 ms gives 1 s.
        // end_overdue_pauses applies the same limit to paused transfers.
        transfer->stall_limit = std::chrono::seconds(std::max(1L, connect_ms / 1000));
        setopt_long(lib, easy, curl::opt::kLowSpeedTime, transfer->stall_limit.count());
        // HTTP/2 is offered over TLS only; plain http requests stay with HTTP/1.1.
        setopt_long(lib, easy, curl::opt::kHttpVersion, curl::kHttpVersion2Tls);
        // libcurl calls the progress function only when this option is 0.
        setopt_long(lib, easy, curl::opt::kNoProgress, 0);
        setopt_function(lib, easy, curl::opt::kXferInfoFunction, &curl_progress_callback);
        setopt_pointer(lib, easy, curl::opt::kXferInfoData, t);

        const std::string& method = request.method;
        if (method == "HEAD") {
            // Without this, libcurl would wait for the body that the headers of a HEAD response
            // may announce but that never comes.
            setopt_long(lib, easy, curl::opt::kNoBody, 1);
        } else if (method == "POST") {
            // A POST takes this path even with an empty body: the length is then 0, and libcurl
            // sends a request with no content.
            setopt_long(lib, easy, curl::opt::kPost, 1);
            setopt_function(lib, easy, curl::opt::kReadFunction, &curl_read_callback);
            setopt_pointer(lib, easy, curl::opt::kReadData, t);
            setopt_offset(lib, easy, curl::opt::kPostFieldSizeLarge, curl_length);
        } else if (!has_body) {
            // GET is the default of a new handle. For others, such as a DELETE without a body,
            // only the method word is replaced.
            if (method != "GET")
                setopt_pointer(lib, easy, curl::opt::kCustomRequest, method.c_str());
        } else {
            // Upload mode makes libcurl send a PUT that reads its body from the callback; any
            // other method with a body, such as PATCH, then only replaces the word.
            setopt_long(lib, easy, curl::opt::kUpload, 1);
            setopt_function(lib, easy, curl::opt::kReadFunction, &curl_read_callback);
            setopt_pointer(lib, easy, curl::opt::kReadData, t);
            setopt_offset(lib, easy, curl::opt::kInFileSizeLarge, curl_length);
            if (method != "PUT")
                setopt_pointer(lib, easy, curl::opt::kCustomRequest, method.c_str());
        }
    }

    // Proxy credentials go on a list of their own that libcurl sends to the
    // proxy only: among the request headers they would also reach the origin
    // through a tunnel.
    bool list_full = false;
    for (const Header& h : request.headers) {
        const std::string line = h.name + ": " + h.value;
        // A header with an embedded NUL would be cut short as a C string, so it is left out.
        if (line.find('\0') != std::string::npos) continue;
        const bool for_proxy = equals_ignoring_ascii_case(h.name, "proxy-authorization");
        // A reference to the pointer itself, because the first append creates the list and its new
        // head must be stored in the transfer.
        curl::StringList*& list = for_proxy ? transfer->proxy_header_list : transfer->header_list;
        if (!for_proxy && list_full) continue;
        curl::StringList* next = lib.curl_slist_append(list, line.c_str());
        // A failed append returns null and leaves the old list intact, so the stored pointer is
        // not overwritten. Later ordinary headers are then skipped as well, which keeps those sent
        // an unbroken beginning of the list; proxy credentials are still tried.
        if (next == nullptr) {
            if (!for_proxy) list_full = true;
            continue;
        }
        list = next;
    }
    if (transfer->header_list != nullptr)
        setopt_pointer(lib, easy, curl::opt::kHttpHeader, transfer->header_list);
    if (transfer->proxy_header_list != nullptr) {
        // Makes libcurl keep the two lists apart, so the ordinary request headers do not go to the
        // proxy in a CONNECT request either.
        setopt_long(lib, easy, curl::opt::kHeaderOpt, curl::kHeaderSeparate);
        setopt_pointer(lib, easy, curl::opt::kProxyHeader, transfer->proxy_header_list);
    }
    // Each alias is a status line beginning that libcurl accepts in place of an HTTP one. One that
    // cannot be added is dropped, and the rest still count.
    for (const std::string& alias : request.status_aliases) {
        if (alias.find('\0') != std::string::npos) continue;
        if (curl::StringList* next =
                lib.curl_slist_append(transfer->status_alias_list, alias.c_str()))
            transfer->status_alias_list = next;
    }
    if (transfer->status_alias_list != nullptr)
        setopt_pointer(lib, easy, curl::opt::kHttp200Aliases, transfer->status_alias_list);

    if (record.identity && record.identity->pkcs12) {
        // The blob struct lives on this stack frame, and its copy flag makes libcurl take its own
        // copy of the certificate bytes, so neither has to outlast the call. The const_cast is
        // needed only because the C struct has a plain void pointer.
        curl::Blob blob{const_cast<char*>(record.identity->pkcs12->data()),
                        record.identity->pkcs12->size(), curl::kBlobCopy};
        setopt_pointer(lib, easy, curl::opt::kSslCertBlob, &blob);
        // libcurl expects PEM unless told otherwise.
        setopt_pointer(lib, easy, curl::opt::kSslCertType, "P12");
        if (record.identity->password.find('\0') == std::string::npos)
            setopt_pointer(lib, easy, curl::opt::kKeyPasswd, record.identity->password.c_str());
    }
    return transfer;
}

std::shared_ptr<TransferControl> start_curl_transfer(
    PreparedRequest request, TransferObserver observer, std::optional<ClientIdentity> identity,
    std::optional<std::chrono::nanoseconds> total) {
    return start_on_channel(worker_channel(), std::move(request), std::move(observer),
                            std::move(identity), total);
}

// Failures found here reach the observer on the calling thread, before this function returns; once
// the start is queued, events come from the worker thread. A control is returned in either case,
// never null.
std::shared_ptr<TransferControl> start_on_channel(WorkerChannel* channel, PreparedRequest request,
                                                  TransferObserver observer,
                                                  std::optional<ClientIdentity> identity,
                                                  std::optional<std::chrono::nanoseconds> total) {
    if (channel == nullptr) {
        observer(transfer_event::Failed{HttpError::Unsupported()});
        return std::make_shared<CurlControl>(nullptr, 0);
    }
    if (!ensure_worker_thread(*channel)) {
        observer(
            transfer_event::Failed{HttpError::Io("the HTTP worker thread could not be started")});
        return std::make_shared<CurlControl>(nullptr, 0);
    }
    const uint64_t id = next_transfer_id.fetch_add(1);
    auto record = std::make_unique<StartRecord>();
    record->request = std::move(request);
    record->identity = std::move(identity);
    record->total_timeout = total;
    record->id = id;
    record->observer = std::move(observer);
    // Start is queued before the control exists, so a grant or cancel made through it lies behind
    // Start in the queue and finds the transfer.
    post_command(*channel, worker_command::Start{std::move(record)});
    return std::make_shared<CurlControl>(channel, id);
}

std::shared_ptr<WebSocketControl> start_curl_websocket(PreparedRequest request,
                                                       WebSocketObserver observer,
                                                       std::optional<ClientIdentity> identity) {
    return start_websocket_on_channel(worker_channel(), std::move(request), std::move(observer),
                                      std::move(identity));
}

// Like start_on_channel, but it also refuses a channel whose libcurl lacks usable WebSocket
// support, and it records no total timeout.
std::shared_ptr<WebSocketControl> start_websocket_on_channel(
    WorkerChannel* channel, PreparedRequest request, WebSocketObserver observer,
    std::optional<ClientIdentity> identity) {
    if (channel == nullptr || !channel->websocket) {
        observer(ws_event::Error{HttpError::Unsupported()});
        return unavailable_websocket_control();
    }
    if (!ensure_worker_thread(*channel)) {
        observer(ws_event::Error{HttpError::Io("the HTTP worker thread could not be started")});
        return unavailable_websocket_control();
    }
    // Drawn from the same counter as ordinary transfers, because the worker keeps both kinds in
    // one map.
    const uint64_t id = next_transfer_id.fetch_add(1);
    auto record = std::make_unique<StartRecord>();
    record->request = std::move(request);
    record->identity = std::move(identity);
    record->id = id;
    record->ws_observer = std::move(observer);
    // Decides which observer hears a start failure, which options build_transfer sets and how
    // complete treats the end of the handshake.
    record->websocket = true;
    post_command(*channel, worker_command::Start{std::move(record)});
    return std::make_shared<CurlWebSocketControl>(channel, id);
}

}  // namespace qev_part_http
