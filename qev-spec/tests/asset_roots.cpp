// Asset, image and vector-icon lookups through the environment roots; names
// from outside never leave their root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qev_spec/assets.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

namespace fs = std::filesystem;
using qev_spec::assets::image_path;
using qev_spec::assets::svg_path;
using qev_test::ScopedEnv;

// A fresh folder below the test's temporary folder, removed afterwards.
class AssetRoots : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep concurrent runs and the tests of one run out of
        // each other's folders.
        base_ = fs::temp_directory_path() /
                ("qev-asset-roots-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of this name, and its stale files could
        // change which root wins.
        fs::remove_all(base_);
        fs::create_directories(base_);
    }
    void TearDown() override { fs::remove_all(base_); }

    fs::path file(const std::string& relative) {
        const fs::path path = base_ / relative;
        fs::create_directories(path.parent_path());
        // The content is the relative path itself, so the bytes read back tell which root's file
        // was opened. The temporary stream is flushed and closed at the end of this statement,
        // before any lookup.
        std::ofstream(path) << relative;
        return path;
    }
    fs::path folder(const std::string& relative) {
        fs::create_directories(base_ / relative);
        return base_ / relative;
    }
    std::string root(const std::string& relative) { return (base_ / relative).string(); }

    fs::path base_;
};

TEST_F(AssetRoots, ImagesPreferTheEarlierRootThenTheExtensionOrder) {
    file("one/logo.png");
    file("one/logo.svg");
    file("two/badge.png");
    file("one/badge.svg");
    file("two/photo.jpg");
    file("two/play.svg");
    // A decoy in the earlier root: it would win if ".png" were appended to "photo.jpg".
    file("one/photo.jpg.png");
    // Sits in the earlier root, so the lookup has to pass over it and go on to the file in "two".
    folder("one/folder.png");
    file("two/folder.png");
    ScopedEnv image_root("QEV_IMAGE_ROOT", root("one").c_str());
    ScopedEnv raster_root("QEV_VECTOR_RASTER_ROOT", root("two").c_str());
    ScopedEnv asset_root("QEV_ASSET_ROOT", nullptr);

    struct Case {
        const char* name;
        std::optional<std::string> found;
    };
    const std::vector<Case> cases{
        {"logo", "one/logo.png"},         // png before svg in one root
        {"badge", "one/badge.svg"},       // an earlier root beats the extension order
        {"photo.jpg", "two/photo.jpg"},   // a name with an extension gets none appended
        {"play__light", "two/play.svg"},  // the variant falls back to the plain name
        {"folder", "two/folder.png"},     // a folder named like the candidate is no image
        {"missing", std::nullopt},       {"__light", std::nullopt}, {"../one/logo", std::nullopt},
        {"/etc/passwd", std::nullopt},   {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<fs::path> found = image_path(c.name);
        if (c.found) {
            // An empty result fails here too, since an empty optional never equals a path.
            EXPECT_EQ(found, base_ / *c.found) << c.name;
        } else {
            EXPECT_EQ(found, std::nullopt) << c.name;
        }
    }
    // The explicit length keeps the zero byte inside the view; made from the literal alone, the
    // view would end after "a" and test an ordinary missing name.
    EXPECT_EQ(image_path(std::string_view("a\0b", 3)), std::nullopt);
}

// "play" exists only as its light variant and "pause" only as the plain file, so the exact name
// and the fallback are each seen alone. The fallback is not tied to one suffix: both "__bold" and
// "__light" lead to the plain icon.
TEST_F(AssetRoots, VectorIconsFallBackFromTheirVariant) {
    file("svg/play__light.svg");
    file("svg/pause.svg");
    folder("svg/stop.svg");
    ScopedEnv svg_root("QEV_VECTOR_SVG_ROOT", root("svg").c_str());

    EXPECT_EQ(svg_path("play__light"), base_ / "svg/play__light.svg");
    EXPECT_EQ(svg_path("pause__bold"), base_ / "svg/pause.svg");
    EXPECT_EQ(svg_path("pause__light"), base_ / "svg/pause.svg");
    // "../svg/pause" would reach an existing file if it were joined to the root, so its empty
    // result shows a refusal and not a mere absence. "stop" matches a folder, which is no icon.
    for (const char* refused : {"stop", "__light", "../svg/pause", "/etc/passwd", ""})
        EXPECT_EQ(svg_path(refused), std::nullopt) << refused;
}

// The first root has a "catalog" folder but no manifest in it, so the search must go on to the
// second root for each whole name and not settle on the root where the leading folder exists.
// Unlike an image, an asset may be a folder.
TEST_F(AssetRoots, AssetsFallThroughTheRootsAndAcceptAnyEntry) {
    file("piece/catalog/manifest.json");
    folder("first/catalog/folder");
    ScopedEnv asset_root("QEV_ASSET_ROOT", root("first").c_str());
    ScopedEnv piece_root("QEV_PIECE_ASSET_ROOT", root("piece").c_str());

    EXPECT_EQ(qev_spec::assets::asset_path("catalog/manifest.json"),
              base_ / "piece/catalog/manifest.json");
    EXPECT_EQ(qev_spec::assets::asset_path("catalog/folder"), base_ / "first/catalog/folder");
    for (const char* refused : {"../piece/catalog/manifest.json", "/etc/passwd", "missing"})
        EXPECT_EQ(qev_spec::assets::asset_path(refused), std::nullopt) << refused;

    const auto mapped = qev_spec::assets::map_asset("catalog/manifest.json");
    // Stops the test on failure, because the lines below dereference the mapping.
    ASSERT_TRUE(mapped);
    const std::string text(reinterpret_cast<const char*>(mapped->bytes().data()),
                           mapped->bytes().size());
    // The text is what file() wrote, which shows that the mapped bytes are those of the second
    // root's manifest.
    EXPECT_EQ(text, "piece/catalog/manifest.json");
}

// An empty value is a root of its own kind: the result is the bare relative "dot.png", with no
// folder put before it.
TEST_F(AssetRoots, AnEmptyImageRootIsTheCurrentFolder) {
    file("here/dot.png");
    const fs::path before = fs::current_path();
    fs::current_path(base_ / "here");
    ScopedEnv image_root("QEV_IMAGE_ROOT", "");
    const std::optional<fs::path> found = image_path("dot");
    // The lookup needs the changed folder, but the old one must be back before TearDown deletes
    // "here"; otherwise the process would be left in a folder that no longer exists.
    fs::current_path(before);
    EXPECT_EQ(found, fs::path("dot.png"));
}

}  // namespace
