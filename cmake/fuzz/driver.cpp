// The driver of the fuzz targets when no coverage-guided engine is linked:
// replays files (and every file of the folders) given on the command line
// through LLVMFuzzerTestOneInput, then optionally mutates them at random for
// a bounded number of runs or seconds.
//
//   target [-runs=N] [-seconds=S] [-seed=N] [-max_len=N] [-timeout=S]
//          [-artifact_prefix=PATH] PATH...
//
// An input that crashes, trips a sanitizer or runs longer than the timeout
// is written to artifact_prefix followed by "crash-" or "timeout-" and its
// FNV-1a hash, so that it can be kept as a regression file.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Every input goes through run_one, which leaves a copy in g_current and arms an alarm before
// calling the target; the signal and sanitizer handlers have no arguments to carry the input, so
// they read it from there. main replays the given files first, and their contents become the pool
// from which the mutation loop draws, edits and runs copies. g_mutating is set between these two
// phases and decides whether a handler writes the input out. Handlers must therefore be installed
// before the first run, and g_current must be filled before each call of the target.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

// Undefined behaviour aborts with a stack, so that the abort handler below
// keeps the input.
extern "C" const char* __ubsan_default_options() {
    return "abort_on_error=1:print_stacktrace=1";
}

namespace {

using Bytes = std::vector<uint8_t>;

// The input being run, for the crash and timeout handlers.
Bytes g_current;
std::string g_artifact_prefix;
// False during replay: the failing input is then already a file, whose name main has just printed.
bool g_mutating = false;

// Equal bytes give equal names, so a finding met twice overwrites one file. The product wraps
// modulo 2^64, and zero padding keeps the name at 16 digits, which with the terminator fill buf.
// Empty input yields the starting value unchanged.
std::string hash_name(const Bytes& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// Async-signal-safe enough for a process about to die: plain writes.
void write_artifact(const char* kind) {
    // The prefix is joined as plain text, so a folder needs its trailing slash: "out/" gives
    // "out/crash-" and the hash, while "out" gives "outcrash-" and the hash.
    const std::string path = g_artifact_prefix + kind + hash_name(g_current);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(g_current.data(), 1, g_current.size(), f);
        std::fclose(f);
        std::fprintf(stderr, "fuzz driver: input written to %s\n", path.c_str());
    }
}

// Called by the sanitizer runtime as it ends the process, so this only saves the input and
// returns.
void on_death() {
    if (g_mutating) write_artifact("crash-");
}

void on_signal(int signal) {
    if (g_mutating) write_artifact(signal == SIGALRM ? "timeout-" : "crash-");
    std::fprintf(stderr, "fuzz driver: %s\n", signal == SIGALRM ? "timeout" : "fatal signal");
    // Returning after a fault such as SIGSEGV would run the faulting instruction again. _Exit ends
    // the process without running destructors or atexit handlers over state that may be damaged.
    std::_Exit(1);
}

// False means the file could not be opened; an empty file succeeds and leaves out empty.
bool read_file(const std::filesystem::path& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Zero runs or zero seconds means no limit of that kind, and both at zero means replay only.
// max_len bounds mutants, not replayed files. A timeout of 0 leaves the alarm unarmed.
struct Options {
    uint64_t runs = 0;
    double seconds = 0;
    uint64_t seed = 1;
    size_t max_len = 4096;
    unsigned timeout = 10;
    std::vector<std::filesystem::path> paths;
};

// The value is a view of the tail of arg and is set only on a match. As arg spans a whole argv
// string, the tail is still null-terminated, which the strto calls on v.data() rely on.
bool take_flag(std::string_view arg, std::string_view name, std::string_view& value) {
    if (!arg.starts_with(name)) return false;
    value = arg.substr(name.size());
    return true;
}

Options parse_options(int argc, char** argv) {
    Options o;
    // Later flags override earlier ones. A file whose name starts with "-" has to be given as
    // "./-name", or it is taken for an unknown flag.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string_view v;
        if (take_flag(arg, "-runs=", v))
            o.runs = std::strtoull(v.data(), nullptr, 10);
        else if (take_flag(arg, "-seconds=", v))
            o.seconds = std::strtod(v.data(), nullptr);
        else if (take_flag(arg, "-seed=", v))
            o.seed = std::strtoull(v.data(), nullptr, 10);
        else if (take_flag(arg, "-max_len=", v))
            o.max_len = std::strtoull(v.data(), nullptr, 10);
        else if (take_flag(arg, "-timeout=", v))
            o.timeout = static_cast<unsigned>(std::strtoul(v.data(), nullptr, 10));
        else if (take_flag(arg, "-artifact_prefix=", v))
            g_artifact_prefix = v;
        else if (arg.starts_with("-"))
            std::fprintf(stderr, "fuzz driver: ignoring %s\n", argv[i]);
        else
            o.paths.emplace_back(arg);
    }
    return o;
}

void run_one(const Bytes& input, unsigned timeout) {
    g_current = input;
    alarm(timeout);
    LLVMFuzzerTestOneInput(g_current.data(), g_current.size());
    // Cancels the pending alarm, so that time spent between runs is not charged to an input.
    alarm(0);
}

// One random edit: byte flips, inserts, deletes, copies within the input and
// splices from another input.
void mutate(Bytes& b, const std::vector<Bytes>& pool, std::mt19937_64& rng, size_t max_len) {
    // Gives an index from 0 to n - 1, and 0 for n = 0, where the modulo would divide by zero.
    auto pick = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); };
    static constexpr uint8_t interesting[] = {0,   1,   0x7F, 0x80, 0xFF, '\n', ' ', '{', '}', '[',
                                              ']', '(', ')',  '*',  '_',  '-',  '.', ',', ':', '9'};
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        switch (rng() % 7) {
            case 0:
                if (!b.empty()) b[pick(b.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                if (!b.empty()) b[pick(b.size())] = interesting[pick(sizeof interesting)];
                break;
            case 2:
                // Works on empty input too: pick(1) is 0, so the byte goes in at the start. This
                // lets an empty seed grow.
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(pick(b.size() + 1)),
                         interesting[pick(sizeof interesting)]);
                break;
            case 3:
                if (!b.empty()) {
                    const size_t at = pick(b.size());
                    // Stays within the input: with 10 bytes and at = 7, n is 1 to min(3, 16) = 3,
                    // so at + n is at most 10.
                    const size_t n = 1 + pick(std::min<size_t>(b.size() - at, 16));
                    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                            b.begin() + static_cast<std::ptrdiff_t>(at + n));
                }
                break;
            case 4:
            case 5:
                if (!b.empty()) {
                    const size_t at = pick(b.size());
                    const size_t n = 1 + pick(std::min<size_t>(b.size() - at, 64));
                    // A copy is needed because inserting a vector's own range into itself is not
                    // allowed, and growth would invalidate the iterators.
                    const Bytes chunk(b.begin() + static_cast<std::ptrdiff_t>(at),
                                      b.begin() + static_cast<std::ptrdiff_t>(at + n));
                    // One time in eight the chunk is repeated 1 to 64 times, which builds long
                    // runs such as deeply nested brackets.
                    const int copies = rng() % 8 == 0 ? 1 + static_cast<int>(rng() % 64) : 1;
                    const size_t to = pick(b.size() + 1);
                    for (int c = 0; c < copies; ++c)
                        b.insert(b.begin() + static_cast<std::ptrdiff_t>(to), chunk.begin(),
                                 chunk.end());
                }
                break;
            default:
                if (!pool.empty()) {
                    const Bytes& other = pool[pick(pool.size())];
                    if (!other.empty()) {
                        const size_t at = pick(other.size());
                        const size_t n = 1 + pick(other.size() - at);
                        b.insert(b.begin() + static_cast<std::ptrdiff_t>(pick(b.size() + 1)),
                                 other.begin() + static_cast<std::ptrdiff_t>(at),
                                 other.begin() + static_cast<std::ptrdiff_t>(at + n));
                    }
                }
                break;
        }
    }
    // Applied once after all edits, so the input may exceed max_len in between.
    if (b.size() > max_len) b.resize(max_len);
}

}  // namespace

// Exit status is 0 when all runs finish, 1 from on_signal and 2 for an unreadable file.
int main(int argc, char** argv) {
    // The weak symbol is null when the target defines no initializer. It runs before parsing
    // because it may change argc and argv.
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    const Options options = parse_options(argc, argv);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(&on_death);
    // SIGTRAP is what GLib raises for a message a target made fatal.
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGALRM})
        ::signal(s, &on_signal);

    std::vector<std::filesystem::path> files;
    for (const auto& path : options.paths) {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            // Takes only the folder's direct entries; subfolders are not entered.
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.push_back(path);
        }
    }
    // Folder order is unspecified. Sorting fixes the pool's order, on which the inputs drawn for a
    // given seed depend.
    std::sort(files.begin(), files.end());

    std::vector<Bytes> pool;
    for (const auto& file : files) {
        Bytes input;
        if (!read_file(file, input)) {
            std::fprintf(stderr, "fuzz driver: cannot read %s\n", file.c_str());
            return 2;
        }
        std::fprintf(stderr, "fuzz driver: replaying %s (%zu bytes)\n", file.c_str(), input.size());
        run_one(input, options.timeout);
        pool.push_back(std::move(input));
    }
    std::fprintf(stderr, "fuzz driver: %zu inputs replayed\n", files.size());

    if (options.runs == 0 && options.seconds <= 0) return 0;
    // One empty seed keeps the pool non-empty, as the modulo by pool.size() below requires.
    if (pool.empty()) pool.emplace_back();
    std::mt19937_64 rng(options.seed);
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration<double>(options.seconds > 0 ? options.seconds : 1e9);
    g_mutating = true;
    uint64_t done = 0;
    // With both limits set, the first one reached ends the loop. The clock is read only between
    // runs.
    while ((options.runs == 0 || done < options.runs) &&
           std::chrono::steady_clock::now() < deadline) {
        Bytes input = pool[static_cast<size_t>(rng() % pool.size())];
        mutate(input, pool, rng, options.max_len);
        run_one(input, options.timeout);
        // Keep a few of the mutants as seeds, so that edits accumulate.
        if (rng() % 16 == 0) {
            // At 4096 entries a mutant replaces a random one, which may be a replayed file, so the
            // pool stops growing.
            if (pool.size() < 4096)
                pool.push_back(std::move(input));
            else
                pool[static_cast<size_t>(rng() % pool.size())] = std::move(input);
        }
        ++done;
    }
    std::fprintf(stderr, "fuzz driver: %llu mutated runs, no finding\n",
                 static_cast<unsigned long long>(done));
    return 0;
}
