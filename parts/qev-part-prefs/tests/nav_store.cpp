// The preferences-backed navigation-state store behind the shell's NavStore
// interface.
#include "qev_core/nav/nav_store.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "qev_part_prefs/prefs.hpp"
#include "qev_part_prefs/prefs_nav_store.hpp"
#include "qev_prefs_test/prefs_fixture.hpp"

using namespace prefs_test;
namespace nav = qev_core::nav;

using PrefsNavStoreTest = PrefsDir;

// Checks that navigation state set through the shell's slot reaches the preferences file and can
// be read back, that a failed write leaves no value, and that the slot belongs to one thread and
// owns its store. The first two tests use the preferences fixture; the last one touches no files
// and runs on its own thread with a store that counts its live instances. The tests that install a
// store empty the slot again before they end.
TEST_F(PrefsNavStoreTest, StateLivesUnderTheNavPrefix) {
    qev_part_prefs::install_prefs_nav_store();
    nav::nav_store_set("app.section", "library");
    EXPECT_EQ(qev_part_prefs::prefs_get("qev.nav.app.section"), "library");
    EXPECT_EQ(read_file(file_), "qev.nav.app.section=library\n");

    // The value changes through the preferences here, not through the store, so the next read
    // would return "library" if the store kept a copy of its own.
    ASSERT_TRUE(qev_part_prefs::prefs_set("qev.nav.app.section", "browse"));
    EXPECT_EQ(nav::nav_store_get("app.section"), "browse");
    EXPECT_EQ(nav::nav_store_get("other"), std::nullopt);
    nav::set_nav_store(nullptr);
}

TEST_F(PrefsNavStoreTest, FailedWriteIsDropped) {
    // A plain file now stands at the directory's path, so no preferences file can be created under
    // it and the save must fail.
    write_file(dir_, "not a directory");
    qev_test::StderrCapture capture;
    qev_part_prefs::PrefsNavStore store;
    store.set("app.section", "library");  // no throw, nothing kept
    EXPECT_EQ(store.get("app.section"), std::nullopt);
}

namespace {
class CountingStore : public nav::NavStore {
  public:
    // The counter is borrowed and must outlive the store, since the destructor writes to it as
    // well.
    explicit CountingStore(int* alive) : alive_(alive) { ++*alive_; }
    ~CountingStore() override { --*alive_; }
    std::optional<std::string> get(std::string_view key) override {
        // The slot is released while a store runs: a store may use it.
        nav::nav_store_set("seen", key);
        return last_;
    }
    void set(std::string_view, std::string_view value) override { last_ = std::string(value); }

  private:
    int* alive_;
    std::optional<std::string> last_;
};
}  // namespace

TEST(NavStoreSlot, PerThreadAndReplacedStoresAreReleased) {
    // A new thread starts with an empty slot, whatever the other tests did on theirs.
    std::thread([] {
        EXPECT_EQ(nav::nav_store_get("k"), std::nullopt);
        nav::nav_store_set("k", "v");  // dropped without a store

        int alive = 0;
        nav::set_nav_store(std::make_shared<CountingStore>(&alive));
        EXPECT_EQ(alive, 1);
        nav::nav_store_set("k", "v");
        EXPECT_EQ(nav::nav_store_get("k"), "k");  // get re-entered set("seen", "k")
        nav::set_nav_store(std::make_shared<CountingStore>(&alive));
        EXPECT_EQ(alive, 1);  // the first store was released
        nav::set_nav_store(nullptr);
        EXPECT_EQ(alive, 0);
    }).join();
}
