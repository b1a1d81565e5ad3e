// Icons by framework code, the symbolic icon cache and the blank icon.
#include "lib/images/icons.hpp"

#include <adwaita.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "qev/panic.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_test/log_capture.hpp"
#include "qev_test/stderr_capture.hpp"
#include "qev_test/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Rgb = std::array<uint8_t, 3>;

// Checks path data against the glyph command set (M m L l H h V v A a C c z)
// with the right number of arguments per command; answers the fault, or an
// empty text when the data is well formed.
std::string path_fault(std::string_view d) {
    // Numbers that one use of a command takes: a point for a move or line, one coordinate for H
    // and V, three points for a curve. The answer is -1 for a letter outside the set, which
    // includes the capital Z.
    auto arity = [](char c) -> int {
        switch (c) {
            case 'M':
            case 'm':
            case 'L':
            case 'l':
                return 2;
            case 'H':
            case 'h':
            case 'V':
            case 'v':
                return 1;
            case 'A':
            case 'a':
                return 7;
            case 'C':
            case 'c':
                return 6;
            case 'z':
                return 0;
            default:
                return -1;
        }
    };
    // `command` is the letter in force, 0 before the first one, and `taken` counts the numbers
    // read since that letter.
    std::size_t i = 0;
    char command = 0;
    int taken = 0;
    bool first = true;
    // Checks the numbers of the command that is ending. A command may repeat without its letter,
    // so any positive multiple is right: "L1 2 3 4" has 4 numbers for an arity of 2. "M1" leaves a
    // remainder of 1 and fails, and so does a z followed by a number.
    auto finish = [&]() -> std::string {
        if (command == 0) return {};
        const int n = arity(command);
        if (n == 0 ? taken != 0 : (taken == 0 || taken % n != 0))
            return std::string("wrong argument count for ") + command;
        return {};
    };
    while (i < d.size()) {
        const char c = d[i];
        if (c == ' ' || c == ',') {
            ++i;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            // The previous command has to be checked before its letter and count are overwritten
            // below.
            if (std::string f = finish(); !f.empty()) return f;
            if (arity(c) < 0) return std::string("command outside the set: ") + c;
            // Reached only by a letter of the set, so "L1 1z" is reported for its missing move,
            // while a leading Q is reported as outside the set.
            if (first && c != 'M' && c != 'm') return "does not start with a move";
            first = false;
            command = c;
            taken = 0;
            ++i;
            continue;
        }
        // Without a command there is no arity to count against, so "5 5" stops here.
        if (command == 0) return "number before any command";
        // Arc flags are single digits that may run into the next number.
        const int n = arity(command);
        // The fourth and fifth of an arc's seven numbers are its flags. They are read as one
        // character because "a1 1 0 012 3" means the flags 0 and 1 followed by 2; strtod would
        // take "012" as one number. The remainder keeps this right for repeated arcs.
        if ((command == 'A' || command == 'a') && (taken % n == 3 || taken % n == 4)) {
            if (c != '0' && c != '1') return "arc flag not 0 or 1";
            ++i;
            ++taken;
            continue;
        }
        const char* start = d.data() + i;
        char* end = nullptr;
        // strtod needs a terminated string, which a string_view does not promise, so the rest is
        // copied. It stops where the number ends: "9.2-1.4" gives 9.2 first and leaves "-1.4" for
        // the next round.
        const std::string rest(start, d.size() - i);
        std::strtod(rest.c_str(), &end);
        const std::size_t used = static_cast<std::size_t>(end - rest.c_str());
        // Nothing was consumed, for instance at a '#'. Without this return, i would stay where it
        // is and the loop would never end.
        if (used == 0) return std::string("unreadable number at ") + rest.substr(0, 6);
        i += used;
        ++taken;
    }
    // No letter follows the last command, so the loop has not checked its count yet.
    if (std::string f = finish(); !f.empty()) return f;
    // "M1 1h2" has correct counts everywhere and fails only here.
    if (d.empty() || d.back() != 'z') return "not closed";
    return {};
}

// A size of 0 keeps the drawing's natural size, and a positive size fits it into that square.
// Decoding errors are not reported, only answered as null. The caller owns the returned pixbuf.
GdkPixbuf* decode(const std::string& svg, int size) {
    GBytes* bytes = g_bytes_new(svg.data(), svg.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream holds its own reference to the bytes, so the local one can go at once.
    g_bytes_unref(bytes);
    GdkPixbuf* pixbuf =
        size > 0 ? gdk_pixbuf_new_from_stream_at_scale(stream, size, size, TRUE, nullptr, nullptr)
                 : gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    return pixbuf;
}

// Counts of fully opaque and fully clear pixels. The half-transparent ones at smoothed edges are
// in neither count, so the two need not add up to the image size.
struct Coverage {
    int opaque = 0, clear = 0;
    bool one_colour = true;
    Rgb colour{};
};

Coverage coverage(GdkPixbuf* pixbuf) {
    Coverage c;
    const int n = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    bool seen = false;
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
            // Rows may be padded, so a row starts at y times the stride, not at y times width
            // times channels.
            const guint8* p = pixels + y * stride + x * n;
            // An image with three channels has no alpha byte, and its pixels count as opaque.
            const uint8_t alpha = n == 4 ? p[3] : 255;
            if (alpha == 255) ++c.opaque;
            if (alpha == 0) ++c.clear;
            // The colour bytes of an invisible pixel mean nothing, so they must not take part in
            // the colour comparison.
            if (alpha == 0) continue;
            const Rgb rgb{p[0], p[1], p[2]};
            // The first visible pixel sets the colour and each later one must equal it.
            // Half-transparent edge pixels are compared too, so smoothing may change alpha but not
            // colour.
            if (!seen)
                c.colour = rgb;
            else if (rgb != c.colour)
                c.one_colour = false;
            seen = true;
        }
    }
    return c;
}

TEST(GtkIcons, EveryCodeHasWellFormedGlyphThatDecodes) {
    qev_gtk_test::init_gtk();
    // The loop counts in int and includes the last code; the cast to the function's byte type
    // happens only at the calls.
    for (int code = 0; code <= qev_gtk::kLastIconCode; ++code) {
        SCOPED_TRACE(code);
        const auto data = qev_gtk::icon_path_data(static_cast<uint8_t>(code));
        ASSERT_TRUE(data);
        EXPECT_EQ(path_fault(*data), "");
        const auto svg = qev_gtk::icon_svg(static_cast<uint8_t>(code));
        ASSERT_TRUE(svg);
        EXPECT_EQ(*svg,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                  "<path fill-rule=\"evenodd\" d=\"" +
                      std::string(*data) + "\"/></svg>");
        // 0 decodes at the size given by the view box, 24 by 24, and 40 checks that the glyph also
        // scales.
        for (int size : {0, 40}) {
            GdkPixbuf* pixbuf = decode(*svg, size);
            ASSERT_NE(pixbuf, nullptr) << size;
            const int expected = size == 0 ? 24 : size;
            EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), expected);
            EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), expected);
            const Coverage c = coverage(pixbuf);
            // Asking for both opaque and clear pixels rules out an empty drawing as well as one
            // that fills its whole square.
            EXPECT_GT(c.opaque, 0) << size;
            EXPECT_GT(c.clear, 0) << size;
            g_object_unref(pixbuf);
        }
    }
    // A code without a glyph is answered with none by all three functions, not with a substitute
    // icon.
    for (int code : {53, 200, 255}) {
        EXPECT_FALSE(qev_gtk::icon_path_data(static_cast<uint8_t>(code))) << code;
        EXPECT_FALSE(qev_gtk::icon_svg(static_cast<uint8_t>(code))) << code;
        EXPECT_EQ(qev_gtk::builtin_icon_image(static_cast<uint8_t>(code)), nullptr) << code;
    }
}

TEST(GtkIcons, QuotedGlyphsAreKeptExactly) {
    const std::pair<uint8_t, std::string_view> quoted[] = {
        {0, "M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z"},
        {1, "M5 11h14v2H5z"},
        {24, "M8 5l11 7-11 7z"},
        {25, "M7 5h3v14H7zm7 0h3v14h-3z"},
        {26, "M6 6h12v12H6z"},
        {43, "M9 16.2L4.8 12l-1.4 1.4L9 19 21 7l-1.4-1.4z"},
        {49, "M12 4a8 8 0 1 0 0 16 8 8 0 0 0 0-16z"},
        {52, "M3 3h8v8H3zM13 13h8v8h-8z"},
    };
    // The plus sign turns the byte into an int, so a failure prints the code as a number and not
    // as a character.
    for (const auto& [code, data] : quoted) EXPECT_EQ(qev_gtk::icon_path_data(code), data) << +code;
    // The checker itself rejects what the glyphs must not contain.
    for (std::string_view bad : {"M1 1Q2 2 3 3z", "L1 1z", "M1 1a1 1 0 2 0 1 1z", "M1z", "M1 1h2"})
        EXPECT_NE(path_fault(bad), "") << bad;
}

TEST(GtkIcons, BuiltinImageIsDrawnInTheSymbolColour) {
    qev_gtk_test::init_gtk();
    adw_init();
    // Each scheme is paired with the symbol colour expected under it: near black on light, white
    // on dark.
    const std::pair<AdwColorScheme, Rgb> schemes[] = {
        {ADW_COLOR_SCHEME_FORCE_LIGHT, {26, 26, 26}},
        {ADW_COLOR_SCHEME_FORCE_DARK, {255, 255, 255}},
    };
    for (const auto& [scheme, colour] : schemes) {
        // The scheme is forced before the image is built, because the colour is part of the pixels
        // drawn into the texture.
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(), scheme);
        GtkWidget* image = qev_gtk::builtin_icon_image(24);
        ASSERT_NE(image, nullptr);
        // The image is shown at 20 but its texture is 40 by 40, twice as many pixels per side,
        // which keeps it sharp on a display with a scale of 2.
        EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(image)), 20);
        GdkTexture* texture = GDK_TEXTURE(gtk_image_get_paintable(GTK_IMAGE(image)));
        EXPECT_EQ(gdk_texture_get_width(texture), 40);
        EXPECT_EQ(gdk_texture_get_height(texture), 40);
        GdkPixbuf* pixbuf = gdk_pixbuf_get_from_texture(texture);
        const Coverage c = coverage(pixbuf);
        EXPECT_GT(c.opaque, 0);
        EXPECT_GT(c.clear, 0);
        // One colour over all visible pixels shows that the glyph was tinted as a whole, edges
        // included.
        EXPECT_TRUE(c.one_colour);
        EXPECT_EQ(c.colour, colour);
        g_object_unref(pixbuf);
        g_object_unref(image);
    }
}

TEST(GtkIcons, ThemeNamesFollowTheCandidateTable) {
    EXPECT_EQ(qev_gtk::theme_icon_candidates(13).size(), 3u);
    // Order matters in the candidate list: the second entry is the one that the private theme
    // below provides.
    EXPECT_EQ(qev_gtk::theme_icon_candidates(13)[1], "non-starred-symbolic");
    // Having a glyph does not imply having theme names: code 49 is among the quoted glyphs above
    // and still has no candidates.
    for (int code : {48, 49, 53, 255})
        EXPECT_TRUE(qev_gtk::theme_icon_candidates(static_cast<uint8_t>(code)).empty()) << code;

    qev_gtk_test::init_gtk();
    {
        // A theme of its own holding one icon, without the built-in resources.
        const qev_test::TempDir icons("qev-icons");
        // The layout follows the icon theme format: a folder named after the theme, an index file
        // in it and the icons in a listed subfolder.
        const fs::path dir = icons.path() / "qev-test-theme" / "symbolic";
        fs::create_directories(dir);
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before the theme object reads it.
        std::ofstream(icons.path() / "qev-test-theme" / "index.theme")
            << "[Icon Theme]\nName=qev-test-theme\nDirectories=symbolic\n\n"
               "[symbolic]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n";
        std::ofstream(dir / "non-starred-symbolic.svg")
            << "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
               "<rect width='16' height='16'/></svg>";
        GtkIconTheme* theme = gtk_icon_theme_new();
        const char* path[] = {icons.path().c_str(), nullptr};
        // This replaces the search path instead of extending it, so icons installed on the machine
        // cannot affect the result.
        gtk_icon_theme_set_search_path(theme, path);
        const char* no_resources[] = {nullptr};
        // An empty resource list also removes the icons built into GTK, which would otherwise
        // answer for names that the test theme lacks.
        gtk_icon_theme_set_resource_path(theme, no_resources);
        gtk_icon_theme_set_theme_name(theme, "qev-test-theme");
        // A theme that lacks the first star candidate but has the second.
        EXPECT_EQ(qev_gtk::theme_icon_name_in(theme, 13), "non-starred-symbolic");
        for (int code : {0, 48, 49, 53, 255})
            EXPECT_EQ(qev_gtk::theme_icon_name_in(theme, static_cast<uint8_t>(code)), std::nullopt)
                << code;
        g_object_unref(theme);
    }
    // Whatever the installed theme holds, an answer is one of the code's
    // candidates, and codes without candidates never get one.
    for (int code : {0, 13, 24})
        if (auto name = qev_gtk::theme_icon_name(static_cast<uint8_t>(code))) {
            // The installed theme differs between machines, so the test fixes no name and only
            // asks that an answer, if there is one, comes from the list.
            const auto candidates = qev_gtk::theme_icon_candidates(static_cast<uint8_t>(code));
            EXPECT_NE(std::find(candidates.begin(), candidates.end(), *name), candidates.end())
                << *name;
        }
    for (int code : {48, 49, 53, 255})
        EXPECT_EQ(qev_gtk::theme_icon_name(static_cast<uint8_t>(code)), std::nullopt) << code;
}

TEST(GtkIcons, CacheBaseFollowsXdgCacheHomeThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<fs::path> base;
    };
    // An absolute cache variable wins. A relative, empty or unset one is passed over in favour of
    // .cache under the home folder, and without a usable home there is no base at all.
    const Case cases[] = {
        {"/var/cache/me", "/home/me", fs::path("/var/cache/me")},
        {"relative/cache", "/home/me", fs::path("/home/me/.cache")},
        {"", "/home/me", fs::path("/home/me/.cache")},
        {nullptr, "/home/me", fs::path("/home/me/.cache")},
        {"relative", nullptr, std::nullopt},
        {nullptr, "", std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qev_gtk::icon_cache_base(c.xdg, c.home), c.base)
            << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)");

    const std::string name = qev_gtk::icon_cache_folder_name("/usr/bin/player");
    // The folder name is a fixed 16 lower-case hex digits, so a path of any length gives a valid
    // file name. The same path gives the same name again, and two programs both called "player" in
    // different places get different ones.
    EXPECT_EQ(name.size(), 16u);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(name, qev_gtk::icon_cache_folder_name("/usr/bin/player"));
    EXPECT_NE(name, qev_gtk::icon_cache_folder_name("/opt/player/bin/player"));
    EXPECT_EQ(qev_gtk::icon_cache_folder_name(""), "cbf29ce484222325");
}

// Answers none when the file cannot be examined, so callers that dereference the result rely on
// the file being there.
std::optional<struct timespec> mtime(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_mtim;
}

// Sets the access and modification times to a whole second. The assertion ends only this helper,
// not the test that called it.
void set_mtime(const fs::path& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(GtkIcons, ApplicationIconsRenderIntoTheCacheOnlyWhenStale) {
    const qev_test::TempDir home("qev-icons");
    const fs::path svg_root = home.path() / "svg";
    fs::create_directories(svg_root);
    // Both variables have to be in place before the first cache call, since the folder is resolved
    // once per thread and then kept.
    qev_test::ScopedEnv cache_env("XDG_CACHE_HOME", (home.path() / "cache").c_str());
    qev_test::ScopedEnv svg_env("QEV_VECTOR_SVG_ROOT", svg_root.c_str());
    std::ofstream(svg_root / "radio.svg")
        << "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
           "<circle cx='12' cy='12' r='8' fill='#c03020'/></svg>";
    // Not valid SVG, used below to check that a failed rendering leaves nothing behind.
    std::ofstream(svg_root / "broken.svg") << "<svg this is not";
    qev_gtk_test::init_gtk();

    const auto cache = qev_gtk::symbolic_icon_cache();
    ASSERT_TRUE(cache);
    std::error_code error;
    // The cache folder is named after the running program's path, so the test has to look up its
    // own executable to know what to expect.
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    EXPECT_EQ(*cache, home.path() / "cache" / "qev" / "symbolic" /
                          qev_gtk::icon_cache_folder_name(exe.string()));
    EXPECT_TRUE(fs::is_directory(*cache));

    // The file carries the suffix ".symbolic.png", while load_icon answers the icon name without
    // it, which is the form a theme lookup takes.
    const fs::path png = *cache / "radio-symbolic.symbolic.png";
    EXPECT_EQ(qev_gtk::load_icon("radio"), "radio-symbolic");
    GdkPixbuf* rendered = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    ASSERT_NE(rendered, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(rendered), 80);
    const Coverage c = coverage(rendered);
    EXPECT_GT(c.opaque, 0);
    EXPECT_TRUE(c.one_colour);
    // The source circle is red, but the cached image is plain black: only its shape is kept, and
    // the colour is left to whoever draws the symbolic icon.
    EXPECT_EQ(c.colour, (Rgb{0, 0, 0}));
    g_object_unref(rendered);

    // A cached image newer than the vector file is kept as it is.
    const time_t svg_time = mtime(svg_root / "radio.svg")->tv_sec;
    set_mtime(png, svg_time + 100);
    EXPECT_EQ(qev_gtk::load_icon("radio"), "radio-symbolic");
    EXPECT_EQ(mtime(png)->tv_sec, svg_time + 100);
    // A vector file touched after the render is rendered again.
    set_mtime(svg_root / "radio.svg", svg_time + 200);
    EXPECT_EQ(qev_gtk::load_icon("radio"), "radio-symbolic");
    // A new rendering stamps the file with the present time, so the artificial +100 is gone. That
    // change is the only sign of the rendering, as the pixels would be the same.
    EXPECT_NE(mtime(png)->tv_sec, svg_time + 100);

    // A broken file, a missing one, an empty name and a name with a path in it. "../svg/radio"
    // would lead back to the valid radio.svg, so its refusal shows that the name itself is
    // checked.
    for (const char* name : {"broken", "missing", "", "../svg/radio"})
        EXPECT_EQ(qev_gtk::load_icon(name), std::nullopt) << name;
    EXPECT_FALSE(fs::exists(*cache / "broken-symbolic.symbolic.png"));

    // The blank icon is written once, fully transparent, and then reused.
    const fs::path blank = *cache / "qev-blank-symbolic.symbolic.png";
    EXPECT_EQ(qev_gtk::blank_icon(), "qev-blank-symbolic");
    GdkPixbuf* clear = gdk_pixbuf_new_from_file(blank.c_str(), nullptr);
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(clear), 20);
    // 20 by 20 makes 400 pixels, so all of them are fully transparent.
    EXPECT_EQ(coverage(clear).clear, 400);
    g_object_unref(clear);
    // An old time serves as a marker: writing the file again would replace it.
    set_mtime(blank, 1000);
    EXPECT_EQ(qev_gtk::blank_icon(), "qev-blank-symbolic");
    EXPECT_EQ(mtime(blank)->tv_sec, 1000);

    // The folder is resolved once per thread: later environment changes
    // do not move it.
    qev_test::ScopedEnv moved("XDG_CACHE_HOME", (home.path() / "elsewhere").c_str());
    EXPECT_EQ(qev_gtk::symbolic_icon_cache(), cache);
}

bool same_pixels(GdkPixbuf* a, GdkPixbuf* b) {
    // Size and channel count are compared first, because the row comparison below reads both
    // images with the measurements of `a`.
    if (gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) ||
        gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b) ||
        gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b))
        return false;
    // Only the bytes that hold pixels are compared. The padding at the end of a row has no defined
    // content, and the two images may have different strides.
    const int row = gdk_pixbuf_get_width(a) * gdk_pixbuf_get_n_channels(a);
    for (int y = 0; y < gdk_pixbuf_get_height(a); ++y) {
        if (std::memcmp(gdk_pixbuf_read_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
                        gdk_pixbuf_read_pixels(b) + y * gdk_pixbuf_get_rowstride(b), row) != 0)
            return false;
    }
    return true;
}

// A vector file's drawing is written to the cache once and decoded from
// there by later starts (each thread stands for one: its folder and the
// drawings it holds in memory are its own), so that they do not load the
// SVG renderer; a vector file newer than its drawing, or a drawing that does
// not decode, is drawn again. Raster files are decoded as they are.
TEST(GtkIcons, VectorDrawingsAreKeptAndDecodedAtLaterStarts) {
    const qev_test::TempDir home("qev-icons");
    qev_test::ScopedEnv cache_env("XDG_CACHE_HOME", (home.path() / "cache").c_str());
    const fs::path svg = home.path() / "radio.svg";
    std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
                          "<circle cx='12' cy='12' r='8' fill='#c03020'/></svg>";
    // Drawn directly with gdk-pixbuf, without the cache, as the reference for what a fresh drawing
    // at this size looks like.
    const auto drawn = qev_gtk::ObjectRef<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_file_at_size(svg.c_str(), 40, 40, nullptr));
    ASSERT_TRUE(drawn);
    std::error_code error;
    const fs::path folder =
        home.path() / "cache" / "qev" / "drawn" /
        qev_gtk::icon_cache_folder_name(fs::read_symlink("/proc/self/exe", error).string());
    // Joining at once keeps the starts in sequence: each thread begins with empty memory of its
    // own but finds the files that the one before it left.
    const auto start = [](auto body) { std::thread(body).join(); };
    // The error argument makes a folder that does not exist yet count as empty instead of
    // throwing.
    const auto kept_files = [&] {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder, error))
            files.push_back(entry.path());
        return files;
    };

    start([&] {
        const auto image = qev_gtk::drawn_image(svg.string(), 40);
        ASSERT_TRUE(image);
        EXPECT_TRUE(same_pixels(image.get(), drawn.get()));
        // The same drawing again in this start comes from memory.
        EXPECT_TRUE(same_pixels(qev_gtk::drawn_image(svg.string(), 40).get(), drawn.get()));
    });
    const std::vector<fs::path> kept = kept_files();
    // Exactly one file is expected. Its name is taken from the folder and not worked out, so the
    // test does not depend on how drawings are named.
    ASSERT_EQ(kept.size(), 1u);
    const fs::path png = kept[0];

    // A later start decodes the kept drawing: one put in its place shows.
    const auto other =
        qev_gtk::ObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 40, 40));
    // An opaque blue square looks nothing like the circle, so the result tells which of the two
    // was used.
    gdk_pixbuf_fill(other.get(), 0x2040c0ff);
    ASSERT_TRUE(gdk_pixbuf_save(other.get(), png.c_str(), "png", nullptr, nullptr));
    const time_t svg_time = mtime(svg)->tv_sec;
    // The replacement must be newer than the vector file, or it would count as stale and be drawn
    // over before it could be seen.
    set_mtime(png, svg_time + 100);
    start([&] {
        EXPECT_TRUE(same_pixels(qev_gtk::drawn_image(svg.string(), 40).get(), other.get()));
    });

    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    // The cases build on each other. The first sets the vector file to +200, past the drawing. The
    // second writes an unreadable drawing at +300, newer than the vector file again, so only its
    // content can be the reason to draw it anew.
    for (const Case& c :
         {Case{"a vector file touched after the drawing", [&] { set_mtime(svg, svg_time + 200); }},
          Case{"a drawing that does not decode", [&] {
                   std::ofstream(png, std::ios::trunc) << "not a png";
                   set_mtime(png, svg_time + 300);
               }}}) {
        SCOPED_TRACE(c.name);
        c.spoil();
        start([&] {
            EXPECT_TRUE(same_pixels(qev_gtk::drawn_image(svg.string(), 40).get(), drawn.get()));
        });
        // Reading the file directly shows that the cache itself was repaired, and not only the
        // image handed to the caller.
        const auto rewritten =
            qev_gtk::ObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(png.c_str(), nullptr));
        ASSERT_TRUE(rewritten);
        EXPECT_TRUE(same_pixels(rewritten.get(), drawn.get()));
    }

    // A raster file is decoded as it is, and nothing is kept for it.
    const fs::path raster = home.path() / "plain.png";
    ASSERT_TRUE(gdk_pixbuf_save(other.get(), raster.c_str(), "png", nullptr, nullptr));
    start([&] {
        EXPECT_TRUE(same_pixels(qev_gtk::drawn_image(raster.string(), 0).get(), other.get()));
    });
    // Still the one file from the vector drawing, so the raster image added nothing.
    EXPECT_EQ(kept_files().size(), 1u);
}

// A drawing the cache cannot keep (a folder stands where its file goes) is
// still shown, and the failure is logged with its cause once, however many
// starts meet it.
TEST(GtkIcons, ADrawingTheCacheCannotKeepIsShownAndLoggedOnce) {
    const qev_test::TempDir home("qev-icons");
    qev_test::ScopedEnv cache_env("XDG_CACHE_HOME", (home.path() / "cache").c_str());
    const fs::path svg = home.path() / "dot.svg";
    std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
                          "<circle cx='12' cy='12' r='6' fill='#2060c0'/></svg>";
    const auto start = [](auto body) { std::thread(body).join(); };
    // This first start succeeds and is there to learn the name of the cache file, which the test
    // then blocks.
    start([&] { ASSERT_TRUE(qev_gtk::drawn_image(svg.string(), 32)); });
    std::error_code error;
    const fs::path folder =
        home.path() / "cache" / "qev" / "drawn" /
        qev_gtk::icon_cache_folder_name(fs::read_symlink("/proc/self/exe", error).string());
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(folder, error)) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    fs::remove(kept[0]);
    // The folder gets a child because a folder with something in it cannot be replaced by a file,
    // so the write is bound to fail.
    fs::create_directories(kept[0] / "in-the-way");

    qev_test::LogCapture log;
    // Both starts must still get an image: the cache is a help, not a condition for showing the
    // drawing.
    for (int n = 0; n < 2; ++n) start([&] { EXPECT_TRUE(qev_gtk::drawn_image(svg.string(), 32)); });
    std::vector<std::string> failures;
    for (const std::string& m : log.messages("qev_gtk"))
        if (m.starts_with("could not keep an icon in the cache: ")) failures.push_back(m);
    // The two starts are separate threads with separate memory, so a single message means that the
    // report is remembered for the whole process.
    ASSERT_EQ(failures.size(), 1u);
    // The message has to name the blocked file, so that its reader can find what is in the way.
    EXPECT_NE(failures[0].find(kept[0].filename().string()), std::string::npos) << failures[0];
}

// An image another instance wrote into the shared cache after this one's
// theme read the folder is still served: the theme reads the folder again.
TEST(GtkIcons, AnImageAnotherInstanceCachedIsServed) {
    const qev_test::TempDir home("qev-icons");
    qev_test::ScopedEnv cache_env("XDG_CACHE_HOME", (home.path() / "cache").c_str());
    qev_gtk_test::init_gtk();
    const auto cache = qev_gtk::symbolic_icon_cache();
    ASSERT_TRUE(cache);
    // The folder is resolved once per thread; an earlier test's may be gone.
    fs::create_directories(*cache);
    const fs::path blank = *cache / "qev-blank-symbolic.symbolic.png";
    // An earlier test may have left the blank icon in this folder. It is removed, and the theme is
    // refreshed, so that the theme's knowledge really starts without it.
    fs::remove(blank);
    qev_gtk::refresh_icon_theme();
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
    ASSERT_FALSE(gtk_icon_theme_has_icon(theme, "qev-blank-symbolic"));  // read without it

    const auto image =
        qev_gtk::ObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 20, 20));
    gdk_pixbuf_fill(image.get(), 0);
    // Saving through gdk-pixbuf bypasses the cache's own writing code, as another process would,
    // so nothing tells this process about the new file.
    ASSERT_TRUE(gdk_pixbuf_save(image.get(), blank.c_str(), "png", nullptr, nullptr));
    // The file already exists, so there is nothing to write. The name may be answered only if the
    // theme finds the icon, which takes a second reading of the folder.
    EXPECT_EQ(qev_gtk::blank_icon(), "qev-blank-symbolic");
}

// The half of the concurrent-cache check that runs in a child process:
// renders into the shared cache over and over while reading back every image
// there; any image that does not decode whole fails the child.
TEST(GtkIcons, ConcurrentCacheWriterChild) {
    // Set only by the parent test, and it also carries the vector folder. In an ordinary run it is
    // missing and the test skips itself.
    const char* svg_root = std::getenv("QEV_TEST_ICON_CHILD");
    if (svg_root == nullptr) GTEST_SKIP() << "runs only as the child of the concurrent-cache test";
    qev_gtk_test::init_gtk();
    const auto cache = qev_gtk::symbolic_icon_cache();
    ASSERT_TRUE(cache);
    const fs::path svg = fs::path(svg_root) / "radio.svg";
    // A time limit instead of a fixed number of rounds lets the two children overlap for about as
    // long on a slow machine as on a fast one.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int rounds = 0;
    // The stamps start 1000 seconds in the future and grow each round, so the vector file stays
    // newer than an image rendered just now and load_icon has to write each time.
    for (time_t stamp = std::time(nullptr) + 1000; std::chrono::steady_clock::now() < end;
         ++stamp) {
        set_mtime(svg, stamp);  // makes the cached image stale: rendered again
        ASSERT_EQ(qev_gtk::load_icon("radio"), "radio-symbolic");
        ASSERT_EQ(qev_gtk::blank_icon(), "qev-blank-symbolic");
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(*cache, error)) {
            // Files with other endings are not finished images and are left out of the check.
            if (entry.path().extension() != ".png") continue;
            GError* failure = nullptr;
            const auto read = qev_gtk::ObjectRef<GdkPixbuf>::adopt(
                gdk_pixbuf_new_from_file(entry.path().c_str(), &failure));
            // A file that vanished between the listing and the opening is no partial image, so it
            // is passed over. Any other failure to decode counts.
            if (failure != nullptr && failure->domain == G_FILE_ERROR &&
                failure->code == G_FILE_ERROR_NOENT) {
                g_error_free(failure);
                continue;
            }
            ASSERT_TRUE(read) << entry.path() << ": " << (failure ? failure->message : "");
        }
        ++rounds;
    }
    // Without at least one full round the child would pass without having checked anything.
    EXPECT_GT(rounds, 0);
}

TEST(GtkIcons, TwoProcessesShareTheCacheWithoutPartialImages) {
    const qev_test::TempDir home("qev-icons");
    const fs::path svg_root = home.path() / "svg";
    fs::create_directories(svg_root);
    std::ofstream(svg_root / "radio.svg")
        << "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
           "<circle cx='12' cy='12' r='8' fill='#c03020'/></svg>";
    const fs::path base = home.path() / "cache";
    qev_test::ScopedEnv cache_env("XDG_CACHE_HOME", base.c_str());
    qev_test::ScopedEnv svg_env("QEV_VECTOR_SVG_ROOT", svg_root.c_str());
    // Turns the otherwise skipped child test on. It is set before the spawn because the children
    // receive this process's environment.
    qev_test::ScopedEnv child_env("QEV_TEST_ICON_CHILD", svg_root.c_str());

    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    ASSERT_FALSE(error);
    // Kept in a std::string because argv needs characters that may be modified. The filter limits
    // each child to the one test, so a child does not start children of its own.
    std::string filter = "--gtest_filter=GtkIcons.ConcurrentCacheWriterChild";
    char* argv[] = {const_cast<char*>(exe.c_str()), filter.data(), nullptr};
    pid_t children[2] = {};
    // Both children are started before either is waited for, since they must write to the cache at
    // the same time.
    for (pid_t& child : children)
        ASSERT_EQ(::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit code is meaningful only after a normal exit, so that is tested first; a crash
        // by signal fails here too. The test runner exits with a non-zero code when an assertion
        // failed.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }

    // Every folder the cache made is private, and no temporary is left.
    const fs::path folder =
        base / "qev" / "symbolic" / qev_gtk::icon_cache_folder_name(exe.string());
    for (const fs::path& dir : {base / "qev", base / "qev" / "symbolic", folder}) {
        struct stat info {};
        ASSERT_EQ(::stat(dir.c_str(), &info), 0) << dir;
        // The mask removes the file type bits and keeps the permissions, which must be exactly
        // 0700: access for the owner alone.
        EXPECT_EQ(info.st_mode & 07777, 0700u) << dir;
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path().filename());
    // A directory is listed in no particular order, so the names are sorted before the comparison.
    // Comparing the whole list also catches any leftover temporary file.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"qev-blank-symbolic.symbolic.png",
                                               "radio-symbolic.symbolic.png"}));
}

TEST(GtkIcons, CacheFailureIsRememberedAsNone) {
    const qev_test::TempDir home("qev-icons");
    const fs::path file = home.path() / "not-a-folder";
    std::ofstream(file) << "x";
    // The cache base is an ordinary file, so no folder can be created below it.
    qev_test::ScopedEnv cache_env("XDG_CACHE_HOME", file.c_str());
    qev_gtk_test::init_gtk();
    // A thread of its own resolves its folder afresh (the main thread's is
    // kept from the tests before); the failing path makes no GTK call.
    std::thread([&] {
        EXPECT_EQ(qev_gtk::symbolic_icon_cache(), std::nullopt);
        EXPECT_EQ(qev_gtk::blank_icon(), std::nullopt);
        // From here on the variable names a usable folder, yet the answer stays none: a failure is
        // kept for the thread just as a success is, and is not tried again.
        qev_test::ScopedEnv usable("XDG_CACHE_HOME", home.path().c_str());
        EXPECT_EQ(qev_gtk::symbolic_icon_cache(), std::nullopt);
    }).join();
}

// Compares whole entries, so a folder above or below `dir` does not count as a match.
bool in_search_path(const fs::path& dir) {
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
    char** paths = gtk_icon_theme_get_search_path(theme);
    bool found = false;
    for (char** p = paths; p != nullptr && *p != nullptr; ++p) found = found || dir == *p;
    // Frees both the strings and the array, as the theme hands out a copy.
    g_strfreev(paths);
    return found;
}

TEST(GtkIcons, IconThemeSetupNeedsBothVariables) {
    qev_gtk_test::init_gtk();
    const qev_test::TempDir dir("qev-icons");
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    {
        // The overrides last until the end of their block, so the second case starts without the
        // first one's values.
        qev_test::ScopedEnv only_dir("QEV_ICON_THEME_DIR", dir.path().c_str());
        qev_test::ScopedEnv no_name("QEV_ICON_NAME", nullptr);
        qev_gtk::icon_theme_setup(window);
        // With only the folder given, nothing is applied halfway: the search path and the window's
        // icon name both stay as they were.
        EXPECT_FALSE(in_search_path(dir.path()));
        EXPECT_EQ(gtk_window_get_icon_name(window), nullptr);
    }
    {
        qev_test::ScopedEnv both_dir("QEV_ICON_THEME_DIR", dir.path().c_str());
        qev_test::ScopedEnv name("QEV_ICON_NAME", "org.example.Player");
        qev_gtk::icon_theme_setup(window);
        EXPECT_TRUE(in_search_path(dir.path()));
        EXPECT_STREQ(gtk_window_get_icon_name(window), "org.example.Player");
    }
    gtk_window_destroy(window);
}

TEST(GtkIcons, ThemeOperationsBeforeGtkStartIsAProgrammingError) {
    // GTK cannot be shut down again once started, so the check is possible only in a process where
    // no earlier test has initialised it.
    if (gtk_is_initialized()) GTEST_SKIP() << "GTK already started in this process";
    // Each of these needs the display's icon theme or a widget. Called too early, they throw a
    // Panic instead of answering none, so the wrong order is not mistaken for a missing icon.
    EXPECT_THROW(qev_gtk::theme_icon_name(0), qev::Panic);
    EXPECT_THROW(qev_gtk::refresh_icon_theme(), qev::Panic);
    EXPECT_THROW(qev_gtk::builtin_icon_image(0), qev::Panic);
}

}  // namespace
