// Other processes at the same file: writers killed in the middle of a save,
// and two processes writing at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>

#include "qev_part_prefs/prefs.hpp"
#include "qev_prefs_test/prefs_fixture.hpp"

using namespace prefs_test;
using qev_part_prefs::prefs_get;
using qev_part_prefs::prefs_set;

namespace {

// Forks real processes against one preferences file and inspects what they leave on disk. One test
// kills a writer at a random point in each round and checks each key the child reported through a
// pipe; another lets two writers run side by side; the last plants leftover temporaries and saves
// once. Keys carry the writer's number, as in "w1.k7", so writers never share a key and a missing
// one means a lost write.
std::string key_of(int writer, int n) {
    return "w" + std::to_string(writer) + ".k" + std::to_string(n);
}

// Runs `body` in a child process that ends when the body returns.
template <class Body>
pid_t spawn(Body&& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The child must leave through _exit once the body is done; returning would make it run
        // the rest of the test program as a second copy.
        body();
        ::_exit(0);
    }
    return child;
}

// Gives -1 both when the wait fails and when a signal ended the child, so neither can pass for a
// clean exit of 0.
int exit_status(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using PrefsProcesses = PrefsDirInMemory;

TEST_F(PrefsProcesses, KilledSavesLoseNoAcknowledgedWriteAndLeaveAtMostOneTemporary) {
    // The fixed seed repeats the same choices in each run, though the exact moment of a kill still
    // depends on scheduling.
    std::mt19937 random(20261227);
    std::vector<std::string> acknowledged;
    for (int round = 0; round < 300; ++round) {
        // The kill lands somewhere in the save after the chosen acknowledgement.
        const int acks_before_kill = static_cast<int>(random() % 3);
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        const pid_t child = spawn([&] {
            ::close(acks[0]);
            // The child saves one key more than the parent waits for: with acks_before_kill at 0
            // it writes keys 0 and 1, and the parent kills it some time after key 0 is
            // acknowledged.
            for (int n = 0; n <= acks_before_kill + 1; ++n) {
                // A key is reported only after its save returned true, so each number in the pipe
                // is a promise that the write survives the kill.
                if (prefs_set(key_of(round, n), "v") && ::write(acks[1], &n, sizeof n) != sizeof n)
                    ::_exit(1);
            }
            for (;;) ::pause();  // waits for the kill
        });
        ASSERT_GT(child, 0);
        ::close(acks[1]);
        int n = 0;
        // The parent has closed its own write end, so a child that exits early ends this loop with
        // end-of-file and does not leave the read blocked.
        for (int got = 0; got <= acks_before_kill && ::read(acks[0], &n, sizeof n) == sizeof n;
             ++got) {
            acknowledged.push_back(key_of(round, n));
        }
        // Up to 299 yields shift the kill to different points of the save. Acknowledgements sent
        // meanwhile stay in the pipe and are collected after the child is gone.
        for (unsigned spin = random() % 300; spin > 0; --spin) ::sched_yield();
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        while (::read(acks[0], &n, sizeof n) == sizeof n) acknowledged.push_back(key_of(round, n));
        ::close(acks[0]);
    }
    for (const std::string& key : acknowledged) EXPECT_EQ(prefs_get(key), "v") << key;
    int temporaries = 0;
    for (const std::string& name : names_in(dir_)) temporaries += name.ends_with(".tmp");
    // The bound covers all 300 kills together, so leftovers must not pile up from round to round.
    EXPECT_LE(temporaries, 1);
}

TEST_F(PrefsProcesses, TwoProcessesWritingAtOnceKeepEveryKey) {
    constexpr int kKeys = 300;
    std::vector<pid_t> writers;
    for (int w = 0; w < 2; ++w) {
        writers.push_back(spawn([w] {
            for (int n = 0; n < kKeys; ++n)
                if (!prefs_set(key_of(w, n), "v")) ::_exit(1);
        }));
    }
    // Both writers must be reaped before the keys are read, or a key could be missing merely
    // because its save had not run yet.
    for (pid_t writer : writers) EXPECT_EQ(exit_status(writer), 0);
    for (int w = 0; w < 2; ++w)
        for (int n = 0; n < kKeys; ++n) EXPECT_EQ(prefs_get(key_of(w, n)), "v") << key_of(w, n);
}

TEST_F(PrefsProcesses, TheNextSaveRemovesTemporariesOfTheOldNaming) {
    // Only the two names that start with "qev-part-prefs." may disappear; the "notes" file has the
    // same ending and must stay.
    write_file(dir_ / "qev-part-prefs.4242-0.store.tmp", "k=half");
    write_file(dir_ / "qev-part-prefs.4243-17.store.tmp", "");
    write_file(dir_ / "notes.4242-0.store.tmp", "not ours");
    ASSERT_TRUE(prefs_set("k", "v"));
    EXPECT_EQ(names_in(dir_),
              (std::vector<std::string>{"notes.4242-0.store.tmp", "qev-part-prefs.lock",
                                        "qev-part-prefs.store"}));
}

}  // namespace
