// The writer the kill test drives: the application's own store in the data
// directory of the environment, and a burst of edits of one station's note
// made the way the station page stores the note on every change.
//
//   lirra_note_writer FIRST COUNT
//
// Sets the note to edits FIRST .. FIRST+COUNT-1 in turn and prints each
// number on its own line once the edit is committed; each edit after the
// first waits for a byte on standard input, so that the test paces the burst
// and its kill finds the writer inside it however loaded the machine is.
// Then waits for the end of its standard input (the test holds it open and
// kills the writer).
// Exits 2 on bad arguments, 3 when the store did not open on its file and
// 4 when an edit was not written.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "catalog/library.hpp"
#include "context/app.hpp"
#include "durability/note_edits.hpp"
#include "qev_model/field_ref.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/owner.hpp"

namespace {

bool read_number(const char* arg, uint64_t& out) {
    const std::string_view text(arg);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The whole line, or false once stdout is gone.
bool acknowledge(uint64_t n) {
    const std::string line = std::to_string(n) + "\n";
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t wrote = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// The next byte of standard input; false at its end.
bool await_byte() {
    for (char byte = 0;;) {
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got > 0) return true;
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

int run(int argc, char** argv) {
    uint64_t first = 0;
    uint64_t count = 0;
    if (argc != 3 || !read_number(argv[1], first) || !read_number(argv[2], count)) {
        std::fprintf(stderr, "usage: lirra_note_writer FIRST COUNT\n");
        return 2;
    }
    const qevapp::App app = qevapp::App::fetch();
    const auto& container = app.catalog.container;
    // The application would carry on in memory; here nothing would be kept.
    if (auto failure = container->last_error()) {
        std::fprintf(stderr, "lirra_note_writer: %s\n", failure->c_str());
        return 3;
    }
    auto note = qevapp::station_note(container, lirra_durability::edited_station());
    auto text = qev_model::FieldRef<qev_model::Note, std::string>::member<&qev_model::Note::text>(
        note, "text");
    for (uint64_t n = first; n < first + count; ++n) {
        if (n != first && !await_byte()) return 0;
        text.set(lirra_durability::edit_text(n));
        // The end of the turn, which the application's main loop runs after
        // the change: the container writes the queued edit in a transaction.
        qev_reactive::flush_effects();
        if (container->has_queued_changes() || container->last_error()) {
            std::fprintf(stderr, "lirra_note_writer: edit %llu was not written: %s\n",
                         static_cast<unsigned long long>(n),
                         container->last_error().value_or("still queued").c_str());
            return 4;
        }
        if (!acknowledge(n)) return 0;
    }
    while (await_byte()) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int code = run(argc, argv);
    // The store closes before the thread's values go.
    qev_reactive::Owner::insert_value(qev_reactive::root_owner(), qevapp::App{});
    return code;
}
