// The catalog tool as a publisher runs it: what it prints, and a publication
// a web server running as another user can read (written under the umask).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include "qev_test/child_process.hpp"
#include "qev_test/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// This process's umask, read without changing it (children inherit it).
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Umask:"))
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    ADD_FAILURE() << "no Umask line in /proc/self/status";
    return 022;
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

TEST(MakeCatalogTool, PrintsTheCountAndWritesUnderTheUmask) {
    const qev_test::TempDir dir("lirra-make-catalog");
    const fs::path one_station = dir.path() / "one.json";
    std::ofstream(one_station) << R"([{"name": "Pier", "url": "https://stream.example.net/1"}])";
    struct Case {
        std::string folder;
        std::vector<std::string> args;
        std::string printed;
    };
    const fs::path out = dir.path() / "pub";
    const Case cases[] = {
        {"a", {"--from", one_station.string()}, "wrote 1 station to "},
        {"b", {"--stations", "3"}, "wrote 3 stations to "},
    };
    const mode_t mask = current_umask();
    for (const Case& c : cases) {
        const fs::path target = out / c.folder;
        SCOPED_TRACE(target.string());
        std::vector<std::string> args{LIRRA_MAKE_CATALOG, "--out", target.string(),
                                      "--generated-at", "2026-01-01T00:00:00Z"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto child = qev_test::ChildProcess::spawn(args, {}, {}, {.input = false, .output = true});
        ASSERT_TRUE(child) << child.error();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto line = child->read_line(deadline);
        ASSERT_TRUE(line) << line.error();
        EXPECT_EQ(line->value_or("(nothing)"), c.printed + target.string());
        const std::optional<int> status = child->wait_exit(std::chrono::seconds(60));
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

        EXPECT_EQ(mode_of(out), 0777 & ~mask);
        EXPECT_EQ(mode_of(target), 0777 & ~mask);
        EXPECT_EQ(mode_of(target / "manifest.json"), 0666 & ~mask);
        // The database's own create mode is narrower; whoever may read the
        // manifest may read it too.
        EXPECT_EQ(mode_of(target / "stations.sqlite") & 0444, 0444 & ~mask);
    }
}

}  // namespace
