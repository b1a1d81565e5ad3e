// The end-to-end harness: a publisher on 127.0.0.1 serving a generated
// catalog, the program `lirra` started in a data directory of the test's own
// with its automation server on a free local port, and a typed client that
// sends it steps and reads the replies. Every server and every program a test
// starts stops with the test.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qev/json.hpp"
#include "qev_http_test/test_server.hpp"
#include "qev_script/step.hpp"
#include "qev_script_test/loopback_client.hpp"
#include "qev_test/child_process.hpp"
#include "sync/publisher.hpp"

namespace lirra_e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qev_http_test::ServerExchange;
using Step = qev_script::Step;

// What the publisher serves in place of a sound publication.
enum class Fault {
    none,
    wrong_hash,  // the manifest names a digest the artifact does not have
    truncated,   // the artifact's connection ends after half its bytes
    missing,     // the artifact answers 404
    stall,       // the manifest's connection sends nothing and stays open
    partial,     // the artifact, said to be 4 MiB, sends its first MiB and stays open
};

// The size the partial artifact announces.
inline constexpr size_t partial_size = 4 << 20;

// The project's test server as a catalog publisher: "manifest.json" and
// "stations.sqlite" of a publication written by the catalog writer.
class Publisher {
  public:
    void publish(lirra_test::Publication publication, Fault fault = Fault::none) {
        publication_ = std::move(publication);
        qevapp::Manifest manifest = publication_.manifest;
        std::string artifact = publication_.database;
        if (fault == Fault::wrong_hash)
            manifest.artifacts.sqlite.sha256 = lirra_test::sha256_hex("x");
        if (fault == Fault::partial) manifest.artifacts.sqlite.size = partial_size;
        const std::string manifest_text = qevapp::manifest_text(manifest);
        if (fault == Fault::stall) {
            server_.on("/manifest.json", [](ServerExchange& exchange) { exchange.hold(); });
        } else {
            server_.respond("/manifest.json", 200, {{"Content-Type", "application/json"}},
                            manifest_text);
        }
        if (fault == Fault::missing) {
            server_.respond("/stations.sqlite", 404, {}, "not here");
        } else if (fault == Fault::partial) {
            server_.on("/stations.sqlite", [](ServerExchange& exchange) {
                exchange.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(partial_size) +
                              "\r\n\r\n" + std::string(partial_size / 4, 'x'));
                exchange.hold();
            });
        } else if (fault == Fault::truncated) {
            server_.on("/stations.sqlite", [artifact](ServerExchange& exchange) {
                exchange.send(
                    "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(artifact.size()) +
                    "\r\nConnection: close\r\n\r\n" + artifact.substr(0, artifact.size() / 2));
            });
        } else {
            server_.respond("/stations.sqlite", 200, {}, artifact);
        }
    }

    std::string base() const { return server_.url("/"); }
    const lirra_test::Publication& publication() const { return publication_; }

  private:
    qev_http_test::TestServer server_;
    lirra_test::Publication publication_;
};

// A typed script client: the driver's end of one connection to the
// program's automation server. Steps go out through the protocol's own
// encoder, one request line each, and every reply is read before the next
// step is sent.
class Driver {
  public:
    Driver(uint16_t port, std::string token) : port_(port), token_(std::move(token)) {}

    // Connects once the server listens.
    bool connect(std::chrono::milliseconds limit) {
        return script_test::turn_until(
            [&] {
                client_ = std::make_unique<script_test::LoopbackClient>(port_, [] {});
                return client_->connected();
            },
            [] { std::this_thread::sleep_for(20ms); }, limit);
    }

    // Runs one step: the reply's error, or nothing when it succeeded.
    std::optional<std::string> run(Step::Operation operation) {
        qev::json::Value encoded = Step{std::move(operation)}.serialize();
        // The runner answers within the step's own wait (5 s unless it
        // names one); the margin covers a loaded machine.
        double wait = 5;
        if (const qev::json::Value* timeout = encoded.as_object()->find("timeout_secs"))
            if (const qev::json::Number* secs = timeout->number()) wait = secs->to_double();
        qev::json::Object request;
        request.set("token", token_);
        request.set("step", std::move(encoded));
        const std::string line = qev::json::write(request) + "\n";
        if (!client_ || !client_->send(line)) return "the program is not connected";
        const auto replies =
            client_->lines(1, std::chrono::milliseconds(static_cast<int64_t>(wait * 1000)) + 30s);
        if (replies.empty()) return "no reply to " + line;
        auto reply = qev::json::read(replies.front());
        const qev::json::Object* object = reply ? reply->as_object() : nullptr;
        const qev::json::Value* ok = object ? object->find("ok") : nullptr;
        if (ok && ok->as_bool() == true) return std::nullopt;
        const qev::json::Value* error = object ? object->find("error") : nullptr;
        const std::string* text = error ? error->as_string() : nullptr;
        return text ? *text : replies.front();
    }

    // The step as a test assertion naming the step and its failure.
    ::testing::AssertionResult operator()(Step::Operation operation) {
        const std::string picture = qev::json::write(Step{operation}.serialize());
        if (auto error = run(std::move(operation))) {
            return ::testing::AssertionFailure() << picture << ": " << *error;
        }
        return ::testing::AssertionSuccess();
    }

    // The text an element shows now. The protocol has no step that only
    // reads, so this asks "assert_text" for a text no element shows and
    // reads the found text out of the mismatch it reports
    // (`"ID": expected "...", found "..."`, escapes as written there); none
    // when the reply is not such a mismatch (no element, no reply). The one
    // place a test reads a text through the protocol.
    std::optional<std::string> text_of(const std::string& id) {
        const std::string impossible = "\x01";
        auto error = run(Step::AssertText{.id = id, .text = impossible, .timeout_secs = 0.05});
        const std::string marker = ", found \"";
        const size_t at = error ? error->find(marker) : std::string::npos;
        if (at == std::string::npos) return std::nullopt;
        std::string out;
        for (size_t i = at + marker.size(); i < error->size() && (*error)[i] != '"'; ++i) {
            if ((*error)[i] == '\\' && i + 1 < error->size()) ++i;
            out += (*error)[i];
        }
        return out;
    }

    // Waits until the element's text begins with `prefix`; answers the text.
    ::testing::AssertionResult text_begins(const std::string& id, const std::string& prefix,
                                           std::chrono::milliseconds limit) {
        std::optional<std::string> text;
        const bool seen = script_test::turn_until(
            [&] {
                text = text_of(id);
                return text && text->starts_with(prefix);
            },
            [] { std::this_thread::sleep_for(100ms); }, limit);
        if (seen) return ::testing::AssertionSuccess() << *text;
        return ::testing::AssertionFailure()
               << id << " did not begin with \"" << prefix << "\"; it shows "
               << (text ? "\"" + *text + "\"" : std::string("nothing"));
    }

  private:
    uint16_t port_;
    std::string token_;
    std::unique_ptr<script_test::LoopbackClient> client_;
};

// The program started on a data directory with a publisher, driven over its
// automation server.
class Lirra {
  public:
    // `extra` changes the program's environment after the harness's own
    // changes.
    static std::expected<std::unique_ptr<Lirra>, std::string> start(
        const fs::path& home, const std::string& catalog_url,
        const std::vector<qev_test::EnvChange>& extra = {}) {
        std::unique_ptr<Lirra> out(new Lirra());
        out->log_ = home / "lirra.log";
        // The application is single-instance on its session bus and tests
        // start several at once: each start gets a bus of its own, as a
        // desktop session would give it.
        const fs::path bus = home / "bus";
        std::error_code ignored;
        fs::remove(bus, ignored);
        // The daemon prints its address once it listens.
        auto daemon = qev_test::ChildProcess::spawn(
            {DBUS_DAEMON_PROGRAM, "--session", "--nofork", "--nopidfile", "--print-address=1",
             "--address=unix:path=" + bus.string()},
            {}, home / "bus.log", {.output = true});
        if (!daemon) return std::unexpected(daemon.error());
        out->bus_.emplace(std::move(*daemon));
        const auto address = out->bus_->read_line(std::chrono::steady_clock::now() + 10s);
        if (!address || !*address || (*address)->empty())
            return std::unexpected("the session bus did not start; its log:\n" +
                                   lirra_test::file_bytes(home / "bus.log"));
        const uint16_t port = qev_http_test::TestServer::closed_port();
        std::random_device random;
        const std::string token = "e2e-" + std::to_string(random()) + std::to_string(random());
        std::vector<qev_test::EnvChange> env{
            {"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_STATE_HOME", (home / "state").string()},
            {"QEV_DATA_DIR", (home / "data" / "lirra").string()},
            {"LIRRA_CATALOG_URL", catalog_url},
            {"QEVSCRIPT_PORT", std::to_string(port)},
            {"QEVSCRIPT_TOKEN", token},
            {"QEV_RECORD", std::nullopt},
            {"QEV_LOG_ACTIONS", std::nullopt},
            {"QEV_LOCALE", std::nullopt},
            {"QEV_WINDOW", std::nullopt},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.string()},
            {"GSK_RENDERER", "cairo"},
            {"GDK_BACKEND", "x11"},
            {"GDK_DEBUG", "gl-disable"},
            {"NO_AT_BRIDGE", "1"},
        };
        env.insert(env.end(), extra.begin(), extra.end());
        auto child = qev_test::ChildProcess::spawn({LIRRA_PROGRAM}, env, out->log_);
        if (!child) return std::unexpected(child.error());
        out->process_.emplace(std::move(*child));
        out->driver_.emplace(port, token);
        if (!out->driver_->connect(60s))
            return std::unexpected("the automation server did not answer; log:\n" + out->log());
        return out;
    }

    Driver& operator*() { return *driver_; }
    Driver* operator->() { return &*driver_; }

    // What the program wrote.
    std::string log() const { return lirra_test::file_bytes(log_); }

    // Ends the program as the session ends it (SIGTERM), which quits it as
    // its quit action does, and reaps it; a failure when it had ended
    // before, did not quit by itself and with success, or reported a memory
    // fault or leak.
    ::testing::AssertionResult quit() {
        driver_.reset();
        const bool was_running = process_->running();
        const int status = process_->stop(SIGTERM, 30s);
        const std::string text = log();
        if (!was_running)
            return ::testing::AssertionFailure() << "the program ended early (" << status << "):\n"
                                                 << text;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return ::testing::AssertionFailure()
                   << "the program did not quit cleanly (wait status " << status << "):\n"
                   << text;
        if (text.find("ERROR: AddressSanitizer") != std::string::npos ||
            text.find("runtime error:") != std::string::npos)
            return ::testing::AssertionFailure() << "the program reported a fault:\n" << text;
        return ::testing::AssertionSuccess();
    }

  private:
    Lirra() = default;
    fs::path log_;
    // Declared first, so that it stops after the program.
    std::optional<qev_test::ChildProcess> bus_;
    std::optional<qev_test::ChildProcess> process_;
    std::optional<Driver> driver_;
};

}  // namespace lirra_e2e
