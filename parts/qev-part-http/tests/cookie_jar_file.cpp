// The cookie jar's file: private to the user, and whole however many threads
// save at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "qev/atomic_file.hpp"
#include "qev_part_http/cookie_jar.hpp"
#include "qev_test/log_capture.hpp"
#include "qev_test/temp_dir.hpp"

using namespace qev_part_http;
namespace fs = std::filesystem;

namespace {

class CookieFile : public ::testing::Test {
  protected:
    static void store(CookieJar& jar, const std::string& cookie) {
        jar.store_set_cookies(*parse_url("https://h/"), Headers{{"Set-Cookie", cookie}});
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static mode_t mode_of(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 0777;
    }

    qev_test::TempDir temp_{"qev-http-jar"};
    fs::path root_ = temp_.path();
};

TEST_F(CookieFile, TheFileIsTheUsersAloneInAPrivateFolder) {
    const fs::path file = root_ / "cookies" / "jar.txt";
    CookieJar jar(file);
    store(jar, "k=v; Max-Age=3600");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
}

// A save that cannot be written keeps the cookies in memory and says why in
// the log, once for a run of failing saves.
TEST_F(CookieFile, AFailedSaveIsLoggedOnceWithItsCause) {
    std::ofstream(root_ / "not-a-folder") << "x";
    CookieJar jar(root_ / "not-a-folder" / "jar.txt");
    qev_test::LogCapture log;
    store(jar, "a=1; Max-Age=3600");
    store(jar, "b=2; Max-Age=3600");
    const std::vector<std::string> logged = log.messages("qev_part_http");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("could not save the cookies: ")) << logged[0];
    EXPECT_NE(logged[0].find(qev::error_text(ENOTDIR)), std::string::npos) << logged[0];
    EXPECT_EQ(jar.cookies().size(), 2u);
}

TEST_F(CookieFile, TwoThreadsSavingAtOnceLeaveOneWholeFile) {
    const fs::path file = root_ / "jar.txt";
    CookieJar jar(file);
    constexpr int kEach = 20;  // both within one domain's bound
    std::vector<std::thread> savers;
    for (int t = 0; t < 2; ++t) {
        savers.emplace_back([&jar, t] {
            for (int i = 0; i < kEach; ++i)
                store(jar, "t" + std::to_string(t) + "c" + std::to_string(i) + "=" +
                               std::string(200, 'x') + "; Max-Age=3600");
        });
    }
    for (auto& s : savers) s.join();
    // The last save holds every cookie, each on a whole line.
    const std::string saved = read(file);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 2 * kEach);
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < kEach; ++i)
            EXPECT_NE(saved.find("t" + std::to_string(t) + "c" + std::to_string(i) + "\t"),
                      std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

}  // namespace
