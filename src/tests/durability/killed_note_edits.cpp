// The application killed during a burst of note edits, again and again on the
// same data directory: after every kill the database opens and the note holds,
// whole, the last edit the writer acknowledged or the one it was making.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <expected>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "app/app_fixture.hpp"
#include "durability/note_edits.hpp"
#include "qev_persistence/app_data.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using lirra_durability::edit_number;
using lirra_durability::edited_station;

std::string errno_text(int code) {
    return std::strerror(code);
}

// One run of the writer program: its acknowledgements come on a pipe, and its
// standard input stays open until it is killed (or this process ends, which
// ends the writer too).
class Writer {
  public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() {
        if (pid_ > 0) (void)kill_and_wait();
        for (int fd : {acks_, input_})
            if (fd >= 0) ::close(fd);
    }

    // Starts edits `first` .. `first + count - 1`; the failure otherwise.
    std::optional<std::string> start(uint64_t first, uint64_t count) {
        int out[2];
        int in[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return "pipe: " + errno_text(errno);
        acks_ = out[0];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            ::close(out[1]);
            return "pipe: " + errno_text(errno);
        }
        input_ = in[1];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string program = LIRRA_NOTE_WRITER;
        std::string from = std::to_string(first);
        std::string edits = std::to_string(count);
        char* argv[] = {program.data(), from.data(), edits.data(), nullptr};
        const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (rc == 0) return std::nullopt;
        pid_ = -1;
        return "posix_spawn " + program + ": " + errno_text(rc);
    }

    // The next acknowledged edit number, nothing once the output has ended;
    // a failure when none comes by the deadline or a line is no number.
    std::expected<std::optional<uint64_t>, std::string> next_ack(Clock::time_point deadline) {
        for (;;) {
            if (const size_t end = buffered_.find('\n'); end != std::string::npos) {
                const std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                uint64_t n = 0;
                auto [last, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
                if (ec != std::errc() || last != line.data() + line.size())
                    return std::unexpected("not an edit number: \"" + line + "\"");
                return n;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms) return std::unexpected("no acknowledgement before the deadline");
            pollfd ready{acks_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno != EINTR) return std::unexpected("poll: " + errno_text(errno));
            if (polled <= 0) continue;
            char chunk[256];
            const ssize_t got = ::read(acks_, chunk, sizeof chunk);
            if (got < 0 && errno != EINTR) return std::unexpected("read: " + errno_text(errno));
            if (got == 0) {
                if (!buffered_.empty()) return std::unexpected("a cut line: \"" + buffered_ + "\"");
                return std::nullopt;
            }
            if (got > 0) buffered_.append(chunk, static_cast<size_t>(got));
        }
    }

    // Sends SIGKILL (a writer that already ended is only reaped); the wait
    // status.
    int kill_and_wait() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
    int acks_ = -1;
    int input_ = -1;
    std::string buffered_;
};

std::string describe(int status) {
    if (WIFEXITED(status)) return "the writer exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "the writer ended on signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

// The edited note's text as the application finds it on its next start;
// nothing when there is no note. The store is closed again on return.
std::expected<std::optional<std::string>, std::string> stored_note() {
    auto config = qev_persistence::app_data("lirra.db");
    if (!config) return std::unexpected(config.error().display());
    const qev_reactive::OwnerKey owner = qev_reactive::create_root_owner();
    std::expected<std::optional<std::string>, std::string> found;
    {
        auto opened = qev_reactive::with_owner(
            owner, [&] { return qevapp::Catalog::open(std::move(*config)); });
        if (!opened) {
            found = std::unexpected("the database did not open: " + opened.error().display());
        } else if (auto note = opened->container->get<qev_model::Note>(
                       qev_model::station_record_id(edited_station()))) {
            found = note->get_untracked().value().text;
        } else {
            found = std::nullopt;
        }
    }
    qev_reactive::dispose_owner(owner);
    if (!qev_persistence::open_containers().empty())
        return std::unexpected("the store stayed open");
    return found;
}

class KilledNoteEdits : public ::testing::Test {
  protected:
    ~KilledNoteEdits() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path dir_ = lirra_test::make_temp_dir();
    lirra_test::EnvDirs env_{dir_};
};

TEST_F(KilledNoteEdits, EveryCommittedEditSurvivesAKillDuringABurst) {
    constexpr int rounds = 200;
    constexpr uint64_t burst = 12;
    std::mt19937 random(20261227);
    // The edit in the database, 0 before the first.
    uint64_t stored = 0;
    int inside_burst = 0;
    int committed_unacknowledged = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const uint64_t first = stored + 1;
        // After 0 .. `burst` acknowledgements and a few yields: the kills land
        // while the store opens, between edits and inside their writes.
        const uint64_t kill_after = random() % (burst + 1);
        const auto deadline = Clock::now() + 30s;
        Writer writer;
        ASSERT_EQ(writer.start(first, burst), std::nullopt);
        uint64_t acked = stored;
        auto take_ack = [&](std::optional<uint64_t> ack) {
            ASSERT_EQ(ack, acked + 1) << "acknowledgements come in order";
            acked = *ack;
        };
        for (uint64_t got = 0; got < kill_after; ++got) {
            auto ack = writer.next_ack(deadline);
            ASSERT_TRUE(ack) << ack.error();
            ASSERT_TRUE(ack->has_value()) << "the writer ended before its kill";
            ASSERT_NO_FATAL_FAILURE(take_ack(*ack));
        }
        for (unsigned spin = random() % 200; spin > 0; --spin) ::sched_yield();
        const int status = writer.kill_and_wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << describe(status);
        // What the writer acknowledged before it died counts as committed too.
        for (;;) {
            auto ack = writer.next_ack(deadline);
            ASSERT_TRUE(ack) << ack.error();
            if (!ack->has_value()) break;
            ASSERT_NO_FATAL_FAILURE(take_ack(*ack));
        }
        inside_burst += acked < first + burst - 1;

        auto note = stored_note();
        ASSERT_TRUE(note) << note.error();
        if (!note->has_value() || (*note)->empty()) {
            ASSERT_EQ(acked, 0u) << "the note lost every edit";
            continue;
        }
        const std::optional<uint64_t> n = edit_number(**note);
        ASSERT_TRUE(n) << "the note is no edit, whole: \"" << (*note)->substr(0, 40) << "\" ("
                       << (*note)->size() << " bytes)";
        // The edit being written at the kill may have been committed without
        // its acknowledgement.
        ASSERT_TRUE(*n == acked || (*n == acked + 1 && *n < first + burst))
            << "the note holds edit " << *n << ", the last acknowledged is " << acked;
        committed_unacknowledged += *n != acked;
        stored = *n;
    }
    std::cout << "kills inside a burst: " << inside_burst << " of " << rounds
              << ", edits committed but not acknowledged: " << committed_unacknowledged << '\n';
    // Most kills have to find the writer busy, or the rounds prove little.
    EXPECT_GT(inside_burst, rounds / 2);
}

}  // namespace
