// The application killed during a burst of note edits, again and again on the
// same data directory: after every kill the database opens and the note holds,
// whole, the last edit the writer acknowledged or the one it was making.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <expected>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "app/app_fixture.hpp"
#include "durability/note_edits.hpp"
#include "qev_persistence/app_data.hpp"
#include "qev_test/child_process.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using lirra_durability::edit_number;
using lirra_durability::edited_station;

// One run of the writer program: its acknowledgements come on a pipe, and its
// standard input stays open until it is killed (or this process ends, which
// ends the writer too).
class Writer {
  public:
    // Starts edits `first` .. `first + count - 1`; the failure otherwise.
    std::optional<std::string> start(uint64_t first, uint64_t count) {
        auto child = qev_test::ChildProcess::spawn(
            {LIRRA_NOTE_WRITER, std::to_string(first), std::to_string(count)}, {}, {},
            {.input = true, .output = true});
        if (!child) return child.error();
        child_.emplace(std::move(*child));
        return std::nullopt;
    }

    // The next acknowledged edit number, nothing once the output has ended;
    // a failure when none comes by the deadline or a line is no number.
    std::expected<std::optional<uint64_t>, std::string> next_ack(Clock::time_point deadline) {
        auto line = child_->read_line(deadline);
        if (!line) return std::unexpected(line.error());
        if (!*line) return std::nullopt;
        uint64_t n = 0;
        const std::string& text = **line;
        auto [last, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec != std::errc() || last != text.data() + text.size())
            return std::unexpected("not an edit number: \"" + text + "\"");
        return n;
    }

    // Lets the writer make its next edit (a writer that died early shows in
    // its wait status, not as a signal here).
    void allow_next() {
        static const bool ignored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
        (void)ignored;
        const char go = 1;
        while (::write(child_->input_fd(), &go, 1) < 0 && errno == EINTR) {
        }
    }

    // Sends SIGKILL (a writer that already ended is only reaped); the wait
    // status.
    int kill_and_wait() { return child_->stop(SIGKILL); }

  private:
    std::optional<qev_test::ChildProcess> child_;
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

    fs::path dir_ = qev_test::make_temp_dir("lirra-test");
    lirra_test::EnvDirs env_{dir_};
};

TEST_F(KilledNoteEdits, EveryCommittedEditSurvivesAKillDuringABurst) {
    // Enough rounds that every kill point, from the store's opening to after
    // the whole burst, comes up with this seed; a store that acknowledges an
    // edit before it is committed fails within the first few.
    constexpr int rounds = 40;
    constexpr uint64_t burst = 12;
    std::mt19937 random(20261227);
    // The edit in the database, 0 before the first.
    uint64_t stored = 0;
    int inside_burst = 0;
    int committed_unacknowledged = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const uint64_t first = stored + 1;
        // After 0 .. `burst` acknowledgements, the next edit let go, and a few
        // yields: the kills land while the store opens, between edits and
        // inside their writes.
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
            writer.allow_next();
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
