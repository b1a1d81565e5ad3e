// Icons by framework code, application icons in the symbolic cache folder,
// and the blank icon.
#include "lib/images/icons.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <unordered_map>

#include "qev/atomic_file.hpp"
#include "qev/hash.hpp"
#include "qev/panic.hpp"
#include "qev_gtk/images.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_spec/assets.hpp"

namespace qev_gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// One more than the last code, so that the last code is itself a valid index. Both tables below
// are indexed by code, so rows must keep their places; a row missing at the end would still
// compile and read as empty.
constexpr std::size_t kIconCount = kLastIconCode + 1;

// Theme names per code, at most three each; an empty entry ends a row.
constexpr std::array<std::array<std::string_view, 3>, kIconCount> kThemeNames{{
    {"list-add-symbolic"},
    {"list-remove-symbolic"},
    {"user-trash-symbolic", "edit-delete-symbolic"},
    {"document-edit-symbolic", "edit-symbolic"},
    {"document-new-symbolic", "list-add-symbolic"},
    {"document-open-symbolic", "folder-open-symbolic"},
    {"document-save-symbolic"},
    {"document-print-symbolic", "printer-symbolic"},
    {"view-refresh-symbolic"},
    {"system-search-symbolic", "edit-find-symbolic"},
    {"emblem-shared-symbolic", "send-to-symbolic"},
    {"preferences-system-symbolic", "emblem-system-symbolic"},
    {"dialog-information-symbolic", "help-about-symbolic"},
    {"starred-symbolic", "non-starred-symbolic", "star-symbolic"},
    {"user-bookmarks-symbolic", "bookmark-new-symbolic"},
    {"go-previous-symbolic"},
    {"go-next-symbolic"},
    {"go-up-symbolic", "pan-up-symbolic"},
    {"go-down-symbolic", "pan-down-symbolic"},
    {"go-home-symbolic", "user-home-symbolic"},
    {"sidebar-show-symbolic", "view-dual-symbolic"},
    {"view-filter-symbolic", "funnel-symbolic"},
    {"view-sort-ascending-symbolic"},
    {"view-more-symbolic", "open-menu-symbolic"},
    {"media-playback-start-symbolic"},
    {"media-playback-pause-symbolic"},
    {"media-playback-stop-symbolic"},
    {"camera-photo-symbolic", "camera-symbolic"},
    {"text-x-script-symbolic", "utilities-terminal-symbolic"},
    {"weather-clear-symbolic", "display-brightness-symbolic"},
    {"weather-clear-night-symbolic", "night-light-symbolic"},
    {"preferences-desktop-theme-symbolic", "emblem-system-symbolic"},
    {"zoom-in-symbolic"},
    {"zoom-out-symbolic"},
    {"zoom-original-symbolic", "zoom-original"},
    {"edit-undo-symbolic"},
    {"edit-redo-symbolic"},
    {"edit-copy-symbolic"},
    {"edit-cut-symbolic"},
    {"edit-paste-symbolic"},
    {"mail-send-symbolic", "mail-unread-symbolic"},
    {"folder-symbolic"},
    {"text-x-generic-symbolic", "document-symbolic"},
    {"object-select-symbolic", "emblem-ok-symbolic"},
    {"window-close-symbolic"},
    {"dialog-warning-symbolic"},
    {"draw-rectangle-symbolic", "draw-rectangle"},
    {"draw-ellipse-symbolic", "draw-ellipse"},
    {},
    {},
    {"draw-line-symbolic", "draw-line"},
    {"object-group-symbolic", "object-group"},
    {"object-ungroup-symbolic", "object-ungroup"},
}};

// The paths are placed in the 24 by 24 view box that icon_svg writes, so a new glyph's coordinates
// must fit that square. Codes 48 and 49 have no theme names above, which leaves these drawings as
// their only image here.
constexpr std::array<std::string_view, kIconCount> kGlyphs{{
    // 0 plus
    "M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z"sv,
    // 1 minus
    "M5 11h14v2H5z"sv,
    // 2 trash can: lid and a body with two slots
    "M9 3h6v2h5v2H4V5h5zM6 8h12l-1 13H7zM9 10v9h1.5v-9zM13.5 10v9H15v-9z"sv,
    // 3 pencil
    "M3 21l1.2-4.8L15.5 4.9l3.6 3.6L7.8 19.8zM16.9 3.5l1.4-1.4 3.6 3.6-1.4 1.4z"sv,
    // 4 new document: sheet with a plus
    "M5 2h9l5 5v15H5zM7 4v16h10V8h-4V4zM11 10h2v2.5h2.5v2H13V17h-2v-2.5H8.5v-2H11z"sv,
    // 5 open folder
    "M2 4h7l2 2h9v3H6L3 18H2zM7 11h16l-3.5 9H3.5z"sv,
    // 6 floppy disk
    "M4 3h13l4 4v14H4zM7 5v5h9V5zM7 13v6h10v-6z"sv,
    // 7 printer
    "M7 3h10v5H7zM3 9h18v8h-3v-3H6v3H3zM7 15h10v6H7z"sv,
    // 8 circular arrow
    "M12 4A8 8 0 1 0 18.93 8L17.2 9A6 6 0 1 1 12 6v2.5L16.5 5 12 1.5z"sv,
    // 9 magnifier
    "M10 3a7 7 0 1 0 0 14 7 7 0 1 0 0-14zm0 2a5 5 0 1 1 0 10 5 5 0 1 1 0-10zM15.9 14.5l5.6 5.6-1.4 1.4-5.6-5.6z"sv,
    // 10 share arrow
    "M14 4l7 6-7 6v-4c-5 0-8 1.5-10 5 .5-5 3.5-9 10-10z"sv,
    // 11 gear
    "M21.22 9.7L21.22 14.3 18.56 14.45 18.37 14.9 20.14 16.89 16.89 20.14 14.9 18.37 14.45 18.56 "
    "14.3 21.22 9.7 21.22 9.55 18.56 9.1 18.37 7.11 20.14 3.86 16.89 5.63 14.9 5.44 14.45 2.78 "
    "14.3 "
    "2.78 9.7 5.44 9.55 5.63 9.1 3.86 7.11 7.11 3.86 9.1 5.63 9.55 5.44 9.7 2.78 14.3 2.78 14.45 "
    "5.44 "
    "14.9 5.63 16.89 3.86 20.14 7.11 18.37 9.1 18.56 9.55zM12 8.5a3.5 3.5 0 1 0 0 7 3.5 3.5 0 1 0 0-7z"sv,
    // 12 information circle
    "M12 2a10 10 0 1 0 0 20 10 10 0 1 0 0-20zM11 10h2v7h-2zM11 6.5h2v2h-2z"sv,
    // 13 star
    "M12 3.1L14.35 9.36 21.04 9.66 15.8 13.84 17.58 20.29 12 16.6 6.42 20.29 8.2 13.84 2.96 9.66 9.65 9.36z"sv,
    // 14 bookmark
    "M6 3h12v18l-6-4.5L6 21z"sv,
    // 15 chevron left
    "M15.5 5.5L9 12l6.5 6.5-1.5 1.5-8-8 8-8z"sv,
    // 16 chevron right
    "M8.5 5.5L15 12l-6.5 6.5L10 20l8-8-8-8z"sv,
    // 17 chevron up
    "M5.5 15.5L12 9l6.5 6.5L20 14l-8-8-8 8z"sv,
    // 18 chevron down
    "M5.5 8.5L12 15l6.5-6.5L20 10l-8 8-8-8z"sv,
    // 19 house
    "M12 3l9 8h-3v9h-4v-6h-4v6H6v-9H3z"sv,
    // 20 sidebar: frame with a filled side panel
    "M3 4h18v16H3zM10 6v12h9V6z"sv,
    // 21 funnel
    "M3 4h18l-7 8v7l-4 2v-9z"sv,
    // 22 upward arrow beside bars of growing length
    "M7 4l4 4H8.5v12h-3V8H3zM13 6h4v2h-4zM13 11h6v2h-6zM13 16h8v2h-8z"sv,
    // 23 three dots
    "M5 10a2 2 0 1 0 0 4 2 2 0 1 0 0-4zM12 10a2 2 0 1 0 0 4 2 2 0 1 0 0-4zM19 10a2 2 0 1 0 0 4 2 2 0 1 0 0-4z"sv,
    // 24 play
    "M8 5l11 7-11 7z"sv,
    // 25 pause
    "M7 5h3v14H7zm7 0h3v14h-3z"sv,
    // 26 stop
    "M6 6h12v12H6z"sv,
    // 27 camera with a lens
    "M3 7h4l2-3h6l2 3h4v13H3zM12 9.5a4 4 0 1 0 0 8 4 4 0 1 0 0-8zM12 11.5a2 2 0 1 0 0 4 2 2 0 1 0 0-4z"sv,
    // 28 code brackets
    "M8.6 6.4L3 12l5.6 5.6L10 16.2 5.8 12 10 7.8zM15.4 6.4L21 12l-5.6 5.6L14 16.2 18.2 12 14 7.8z"sv,
    // 29 sun with rays
    "M12 8a4 4 0 1 0 0 8 4 4 0 1 0 0-8zM18 13L21.5 13 21.5 11 18 11zM15.54 16.95L18.01 19.42 19.42 "
    "18.01 "
    "16.95 15.54zM11 18L11 21.5 13 21.5 13 18zM7.05 15.54L4.58 18.01 5.99 19.42 8.46 16.95zM6 "
    "11L2.5 11 "
    "2.5 13 6 13zM8.46 7.05L5.99 4.58 4.58 5.99 7.05 8.46zM13 6L13 2.5 11 2.5 11 6zM16.95 "
    "8.46L19.42 5.99 "
    "18.01 4.58 15.54 7.05z"sv,
    // 30 crescent moon
    "M14 3a9 9 0 1 0 7 14 8 8 0 0 1-7-14z"sv,
    // 31 half-filled circle
    "M12 3a9 9 0 1 0 0 18 9 9 0 1 0 0-18zM12 5v14a7 7 0 0 0 0-14z"sv,
    // 32 magnifier with plus
    "M10 3a7 7 0 1 0 0 14 7 7 0 1 0 0-14zm0 2a5 5 0 1 1 0 10 5 5 0 1 1 0-10zM15.9 14.5l5.6 5.6-1.4 "
    "1.4-5.6-5.6z"
    "M9 7h2v2h2v2h-2v2H9v-2H7V9h2z"sv,
    // 33 magnifier with minus
    "M10 3a7 7 0 1 0 0 14 7 7 0 1 0 0-14zm0 2a5 5 0 1 1 0 10 5 5 0 1 1 0-10zM15.9 14.5l5.6 5.6-1.4 "
    "1.4-5.6-5.6z"
    "M7 9h6v2H7z"sv,
    // 34 magnifier with a square
    "M10 3a7 7 0 1 0 0 14 7 7 0 1 0 0-14zm0 2a5 5 0 1 1 0 10 5 5 0 1 1 0-10zM15.9 14.5l5.6 5.6-1.4 "
    "1.4-5.6-5.6z"
    "M8 8h4v4H8z"sv,
    // 35 undo arrow
    "M8 5l-5 5 5 5v-4h6a3 3 0 0 1 0 6h-3v2h3a5 5 0 0 0 0-10H8z"sv,
    // 36 redo arrow
    "M16 5l5 5-5 5v-4h-6a3 3 0 0 0 0 6h3v2h-3a5 5 0 0 1 0-10h6z"sv,
    // 37 two sheets
    "M4 3h11v3H7v10H4zM9 8h11v13H9zM11 10v9h7v-9z"sv,
    // 38 scissors
    "M6 14a3.5 3.5 0 1 0 0 7 3.5 3.5 0 1 0 0-7zm0 2a1.5 1.5 0 1 1 0 3 1.5 1.5 0 1 1 0-3z"
    "M18 14a3.5 3.5 0 1 0 0 7 3.5 3.5 0 1 0 0-7zm0 2a1.5 1.5 0 1 1 0 3 1.5 1.5 0 1 1 0-3z"
    "M7.6 14.4L16 3h2L9.4 15.2zM16.4 14.4L8 3H6l8.6 12.2z"sv,
    // 39 clipboard
    "M5 4h3v2h8V4h3v17H5zM9 2h6v3H9zM7 8v11h10V8z"sv,
    // 40 envelope
    "M3 5h18v14H3zM5 8.2V17h14V8.2l-7 4.8zM6 7h12l-6 4z"sv,
    // 41 folder
    "M2 4h7l2 2h11v14H2zM4 9v9h16V9z"sv,
    // 42 document with a folded corner
    "M5 2h9l5 5v15H5zM7 4v16h10V8h-4V4z"sv,
    // 43 check mark
    "M9 16.2L4.8 12l-1.4 1.4L9 19 21 7l-1.4-1.4z"sv,
    // 44 cross
    "M6.4 5L12 10.6 17.6 5 19 6.4 13.4 12 19 17.6 17.6 19 12 13.4 6.4 19 5 17.6 10.6 12 5 6.4z"sv,
    // 45 warning triangle
    "M12 2L1 21h22zM11 9h2v6h-2zM11 16.5h2v2h-2z"sv,
    // 46 rectangle outline
    "M3 5h18v14H3zM5 7v10h14V7z"sv,
    // 47 ellipse outline
    "M12 5a10 7 0 1 0 0 14 10 7 0 1 0 0-14zm0 2a8 5 0 1 1 0 10 8 5 0 1 1 0-10z"sv,
    // 48 ring
    "M12 4a8 8 0 1 0 0 16 8 8 0 1 0 0-16zm0 2a6 6 0 1 1 0 12 6 6 0 1 1 0-12z"sv,
    // 49 filled circle
    "M12 4a8 8 0 1 0 0 16 8 8 0 0 0 0-16z"sv,
    // 50 diagonal line
    "M4 18.6L18.6 4 20 5.4 5.4 20z"sv,
    // 51 overlapping squares: the back one's frame shows around the front one
    "M3 3h12v6h-2V5H5v8h4v2H3zM9 9h12v12H9zM11 11v8h8v-8z"sv,
    // 52 two separated squares
    "M3 3h8v8H3zM13 13h8v8h-8z"sv,
}};

// Display-bound operations are only valid once GTK runs on this thread.
void require_gtk() {
    if (!gtk_is_initialized()) qev::panic("GTK has not been initialized. Call `gtk::init` first.");
}

// Null without a display, which the callers here take as nothing found. The display owns the
// theme, so the pointer is borrowed and must not be released.
GtkIconTheme* default_icon_theme() {
    require_gtk();
    GdkDisplay* display = gdk_display_get_default();
    return display == nullptr ? nullptr : gtk_icon_theme_get_for_display(display);
}

bool theme_has(GtkIconTheme* theme, const std::string& name) {
    return theme != nullptr && gtk_icon_theme_has_icon(theme, name.c_str());
}

// Whether the theme answers `name` with the image we wrote to `file`. The
// theme's name index can lag behind a rescan of a search-path folder while
// its lookup already sees the new file, so both are asked.
bool theme_serves(GtkIconTheme* theme, const std::string& name, const fs::path& file) {
    if (theme == nullptr) return false;
    if (gtk_icon_theme_has_icon(theme, name.c_str())) return true;
    // GTK answers a lookup of an unknown name with a fallback image instead of null, so a result
    // alone proves nothing; comparing its file with the one written tells the two apart.
    const auto icon = ObjectRef<GtkIconPaintable>::adopt(
        gtk_icon_theme_lookup_icon(theme, name.c_str(), nullptr, 16, 1, GTK_TEXT_DIR_NONE,
                                   static_cast<GtkIconLookupFlags>(0)));
    if (!icon) return false;
    bool served = false;
    if (const auto found = ObjectRef<GFile>::adopt(gtk_icon_paintable_get_file(icon.get()))) {
        char* path = g_file_get_path(found.get());
        served = path != nullptr && fs::path(path) == file;
        g_free(path);
    }
    return served;
}

// Whether the default theme serves `name` from `file`. The theme keeps what
// it read of the cache folder; an image another process (a second instance
// sharing the cache) wrote since is only seen after the theme reads again.
bool served_from_cache(const std::string& name, const fs::path& file) {
    // Rescanning rereads the search path, so it is tried only after the first question fails. The
    // second answer is final.
    if (theme_serves(default_icon_theme(), name, file)) return true;
    refresh_icon_theme();
    return theme_serves(default_icon_theme(), name, file);
}

// Follows symbolic links, and answers nothing for any failure, so a missing file and an
// unreachable one look alike to the callers, which then draw again.
std::optional<struct timespec> modification_time(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_mtim;
}

// Equal times answer false, so a cached image exactly as old as its source counts as current. With
// a at 10 s 500 ns and b at 10 s 700 ns the seconds tie and the nanoseconds decide, giving true.
bool older(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Encodes the image as PNG and replaces the target atomically, so that
// another process scanning the folder never reads a half-written file.
std::optional<std::string> png_bytes(GdkPixbuf* pixbuf) {
    char* no_keys[] = {nullptr};
    char* no_values[] = {nullptr};
    gchar* buffer = nullptr;
    gsize size = 0;
    if (gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, "png", no_keys, no_values, nullptr) ==
        FALSE)
        return std::nullopt;
    // The length is passed because PNG data contains zero bytes, at which a plain C string copy
    // would stop.
    std::string bytes(buffer, size);
    g_free(buffer);
    return bytes;
}

// One line per run of failures of the cache's writes, however many icons
// a full or unwritable cache folder refuses.
qev::WriteFailureLog& cache_write_failures() {
    static qev::WriteFailureLog& log = *new qev::WriteFailureLog("qev_gtk");
    return log;
}

// Writes `bytes` to the cache file `target`; whether it was written.
bool keep_in_cache(const fs::path& target, std::string_view bytes) {
    std::expected<void, qev::FileError> written = qev::write_file_atomically(target, bytes);
    // Successful writes are noted as well as failures, which is how the log can tell where one run
    // of failures ends and the next begins.
    cache_write_failures().note(written, "could not keep an icon in the cache");
    return written.has_value();
}

bool save_png(GdkPixbuf* pixbuf, const fs::path& target) {
    const std::optional<std::string> bytes = png_bytes(pixbuf);
    return bytes && keep_in_cache(target, *bytes);
}

// Renders the vector file as the black symbolic image `target`.
bool render_symbolic(const std::string& svg, const fs::path& target) {
    const ObjectRef<GdkPixbuf> pixbuf = pixbuf_with_alpha(ObjectRef<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_file_at_size(svg.c_str(), 80, 80, nullptr)));
    if (!pixbuf) return false;
    // GTK reads the red, green and blue of a symbolic PNG as shares of its success, warning and
    // error colours. Zero in all three makes the shape follow the text colour, with the alpha
    // channel alone carrying its outline, which is why the image needed an alpha channel first.
    recolour_pixbuf(pixbuf.get(), 0, 0, 0);
    return save_png(pixbuf.get(), target);
}

// base/qev/<kind>/<hash of the program's path>, made private if missing.
std::optional<fs::path> program_cache_folder(std::string_view kind) {
    // A failure on the way (no base folder, no path for the program, no creatable directory) means
    // working without a cache. Hashing the program's path keeps two programs with an icon of the
    // same name from overwriting each other's files.
    std::optional<fs::path> base = icon_cache_base(g_getenv("XDG_CACHE_HOME"), g_getenv("HOME"));
    if (!base) return std::nullopt;
    const std::optional<fs::path> exe = qev_spec::assets::executable_path();
    if (!exe) return std::nullopt;
    const fs::path folder = *base / "qev" / kind / icon_cache_folder_name(exe->string());
    if (!qev::create_private_directories(folder)) return std::nullopt;
    return folder;
}

std::optional<fs::path> resolve_cache() {
    std::optional<fs::path> folder = program_cache_folder("symbolic");
    if (!folder) return std::nullopt;
    GtkIconTheme* theme = default_icon_theme();
    if (theme == nullptr) return std::nullopt;
    // The theme looks in its search path, so without this the images written to the folder could
    // not be found by name. Each call adds an entry, so symbolic_icon_cache runs this function
    // once per thread.
    gtk_icon_theme_add_search_path(theme, folder->c_str());
    return folder;
}

// The vector files' drawings; not on the icon theme's search path.
std::optional<fs::path> resolve_drawn_cache() {
    return program_cache_folder("drawn");
}

// The image the PNG bytes hold; null when they do not decode.
ObjectRef<GdkPixbuf> decode_png(std::string_view bytes) {
    const auto loader =
        ObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return {};
    bool written =
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                bytes.size(), nullptr) != FALSE;
    // Closing comes first in the condition so that it runs even after a failed write;
    // GdkPixbufLoader requires a close before it is released. Close also reports data that ended
    // too early, so a truncated file counts as undecodable.
    written = gdk_pixbuf_loader_close(loader.get(), nullptr) != FALSE && written;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!written || pixbuf == nullptr) return {};
    // The loader owns this pixbuf and goes away on return, so the caller gets a reference of its
    // own.
    return ObjectRef<GdkPixbuf>::retain(pixbuf);
}

std::optional<std::string> read_bytes(const fs::path& file) {
    gchar* bytes = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file.c_str(), &bytes, &length, nullptr)) return std::nullopt;
    std::string out(bytes, length);
    g_free(bytes);
    return out;
}

// The drawings this thread has read or made, as PNG bytes under the cache
// file's name: one entry per vector file and size that the program shows.
std::unordered_map<std::string, std::string>& drawn_in_memory() {
    thread_local std::unordered_map<std::string, std::string> drawn;
    return drawn;
}

ObjectRef<GdkPixbuf> draw(const std::string& file, int size) {
    return ObjectRef<GdkPixbuf>::adopt(
        size > 0 ? gdk_pixbuf_new_from_file_at_size(file.c_str(), size, size, nullptr)
                 : gdk_pixbuf_new_from_file(file.c_str(), nullptr));
}

}  // namespace

// Tries this thread's memory, then the folder on disk, then draws the file and fills both. Files
// other than .svg skip all that and are decoded anew each time. Trouble with either store ends in
// a drawing, so null means the file itself gave no image.
ObjectRef<GdkPixbuf> drawn_image(const std::string& file, int size) {
    if (!file.ends_with(".svg")) return draw(file, size);
    // Worked out once per thread, and a failure is remembered too, so a thread that started
    // without a cache folder stays without one.
    thread_local const std::optional<fs::path> cache = resolve_drawn_cache();
    char name[48];
    // The name joins the path's hash, as 16 hex digits, and the size: 48 gives a name ending in
    // "-48.png", while 0 and -1 both end in "-0.png" since draw treats them alike. The longest
    // possible name is 31 characters, within the buffer.
    std::snprintf(name, sizeof name, "%016llx-%d.png",
                  static_cast<unsigned long long>(qev::fnv1a64(file)), std::max(size, 0));
    auto& memory = drawn_in_memory();
    // Holding PNG bytes rather than the decoded image gives each caller a fresh pixbuf, so
    // recolouring one in place cannot alter the kept copy. A hit does not look at the vector
    // file's time, so a thread that holds a drawing goes on showing it after the file is edited.
    if (auto kept = memory.find(name); kept != memory.end()) {
        if (ObjectRef<GdkPixbuf> image = decode_png(kept->second)) return image;
    }
    std::optional<fs::path> target;
    if (cache) {
        target = *cache / name;
        const std::optional<struct timespec> source_time = modification_time(file);
        const std::optional<struct timespec> target_time = modification_time(*target);
        // Reuses the file only when both times are known and the copy is not older than its
        // source. Undecodable bytes fall through to drawing, which then replaces them.
        if (source_time && target_time && !older(*target_time, *source_time)) {
            if (std::optional<std::string> bytes = read_bytes(*target)) {
                if (ObjectRef<GdkPixbuf> image = decode_png(*bytes)) {
                    memory.insert_or_assign(name, std::move(*bytes));
                    return image;
                }
            }
        }
    }
    ObjectRef<GdkPixbuf> drawn = draw(file, size);
    if (!drawn) return drawn;
    if (std::optional<std::string> bytes = png_bytes(drawn.get())) {
        // A copy that is not kept is drawn again at the next start.
        if (target) keep_in_cache(*target, *bytes);
        memory.insert_or_assign(name, std::move(*bytes));
    }
    return drawn;
}

// Trims the row at its first empty entry: code 2 has two names and yields two, code 13 fills all
// three places, and code 48 has none and yields an empty span. The span points into the static
// table, so it stays valid for the whole run.
std::span<const std::string_view> theme_icon_candidates(uint8_t code) noexcept {
    if (code > kLastIconCode) return {};
    const auto& row = kThemeNames[code];
    std::size_t count = 0;
    while (count < row.size() && !row[count].empty()) ++count;
    return {row.data(), count};
}

std::optional<std::string> theme_icon_name(uint8_t code) {
    return theme_icon_name_in(default_icon_theme(), code);
}

// The names are tried in the order of the row, so an earlier name wins: if the theme lacks
// "starred-symbolic" but has "non-starred-symbolic", code 13 answers the latter. Taking the theme
// as an argument allows asking one other than the display's default.
std::optional<std::string> theme_icon_name_in(GtkIconTheme* theme, uint8_t code) {
    if (theme == nullptr) return std::nullopt;
    for (std::string_view candidate : theme_icon_candidates(code)) {
        std::string name(candidate);
        if (theme_has(theme, name)) return name;
    }
    return std::nullopt;
}

std::optional<std::string_view> icon_path_data(uint8_t code) noexcept {
    if (code > kLastIconCode) return std::nullopt;
    return kGlyphs[code];
}

std::optional<std::string> icon_svg(uint8_t code) {
    const std::optional<std::string_view> data = icon_path_data(code);
    if (!data) return std::nullopt;
    // Even-odd filling lets an outline inside another cut a hole, and one inside that be filled
    // again, as in the camera's lens, whichever direction the outlines run. Two overlapping parts
    // of a glyph would therefore blank out where they meet.
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
        "<path fill-rule=\"evenodd\" d=\"";
    svg += *data;
    svg += "\"/></svg>";
    return svg;
}

// Builds the image wholly in memory, so it needs neither a matching theme icon nor a cache folder.
// An unknown code answers null.
GtkWidget* builtin_icon_image(uint8_t code, const std::optional<qev::Rgba>& tint) {
    require_gtk();
    const std::optional<std::string> svg = icon_svg(code);
    if (!svg) return nullptr;
    GBytes* bytes = g_bytes_new(svg->data(), svg->size());
    const auto stream = ObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto pixbuf = ObjectRef<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_stream_at_scale(stream.get(), 40, 40, TRUE, nullptr, nullptr));
    return symbol_image(recoloured_texture(std::move(pixbuf), symbol_colour(tint)));
}

std::optional<fs::path> icon_cache_base(const char* xdg_cache_home, const char* home) {
    // A relative XDG_CACHE_HOME is ignored, as the XDG rules ask: "cache" with a HOME of
    // "/home/me" gives "/home/me/.cache".
    if (xdg_cache_home != nullptr && xdg_cache_home[0] == '/') return fs::path(xdg_cache_home);
    if (home != nullptr && home[0] != '\0') return fs::path(home) / ".cache";
    return std::nullopt;
}

std::string icon_cache_folder_name(std::string_view executable_path) {
    // Room for sixteen digits and the closing zero byte. The padding keeps names at one length: a
    // hash of 0x2a becomes "000000000000002a".
    char text[17];
    std::snprintf(text, sizeof text, "%016llx",
                  static_cast<unsigned long long>(qev::fnv1a64(executable_path)));
    return text;
}

std::optional<fs::path> symbolic_icon_cache() {
    thread_local const std::optional<fs::path> cache = resolve_cache();
    return cache;
}

// Redraws the cached symbolic image when the vector file is newer, then answers the name under
// which the theme finds it. No vector file, no cache folder, a failed drawing or write, and a
// theme that does not serve the result all answer nothing.
std::optional<std::string> load_icon(std::string_view name) {
    if (name.empty()) return std::nullopt;
    const std::optional<std::string> svg = vector_image_file(name);
    if (!svg) return std::nullopt;
    const std::optional<fs::path> cache = symbolic_icon_cache();
    if (!cache) return std::nullopt;
    const std::string icon_name = std::string(name) + "-symbolic";
    // GTK takes a file ending in ".symbolic.png" as the icon named by what comes before, so "gear"
    // is stored as "gear-symbolic.symbolic.png" and asked for as "gear-symbolic".
    const fs::path target = *cache / (icon_name + ".symbolic.png");
    const std::optional<struct timespec> source_time = modification_time(*svg);
    const std::optional<struct timespec> target_time = modification_time(target);
    // A missing time on either side also leads to a drawing. A source of 100 s with a copy of 90 s
    // is redrawn; a copy of 100 s is kept.
    if (!source_time || !target_time || older(*target_time, *source_time)) {
        if (!render_symbolic(*svg, target)) return std::nullopt;
        refresh_icon_theme();
    }
    if (!served_from_cache(icon_name, target)) return std::nullopt;
    return icon_name;
}

std::optional<std::string> blank_icon() {
    const std::optional<fs::path> cache = symbolic_icon_cache();
    if (!cache) return std::nullopt;
    const fs::path target = *cache / "qev-blank-symbolic.symbolic.png";
    // Existence is enough here, since the blank image has no source file that could change. A new
    // picture under the same name would not replace files already cached.
    if (!modification_time(target)) {
        const auto pixbuf =
            ObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 20, 20));
        if (!pixbuf) return std::nullopt;
        // The fill value is RGBA, so zero is fully transparent. A new pixbuf's memory is not
        // cleared, so the fill cannot be left out.
        gdk_pixbuf_fill(pixbuf.get(), 0);
        if (!save_png(pixbuf.get(), target)) return std::nullopt;
        refresh_icon_theme();
    }
    std::string name = "qev-blank-symbolic";
    if (!served_from_cache(name, target)) return std::nullopt;
    return name;
}

void refresh_icon_theme() {
    GtkIconTheme* theme = default_icon_theme();
    if (theme == nullptr) return;
    // Setting the search path, even to the value it has, makes GTK drop and reread its icon lists.
    // The array returned is a copy owned by the caller, hence the free.
    char** paths = gtk_icon_theme_get_search_path(theme);
    gtk_icon_theme_set_search_path(theme, paths);
    g_strfreev(paths);
}

void preload_icon_theme() {
    GtkIconTheme* theme = default_icon_theme();
    if (theme == nullptr) return;
    // The theme is safe to use from any thread; a lookup reads the themes
    // under its lock, and one on the main thread meanwhile waits for them.
    // The task holds the theme until it has run.
    const auto task = ObjectRef<GTask>::adopt(g_task_new(theme, nullptr, nullptr, nullptr));
    g_task_run_in_thread(task.get(), [](GTask*, gpointer source, gpointer, GCancellable*) {
        gtk_icon_theme_has_icon(GTK_ICON_THEME(source), "image-missing");
    });
}

void icon_theme_setup(GtkWindow* window) {
    const char* dir = g_getenv("QEV_ICON_THEME_DIR");
    const char* name = g_getenv("QEV_ICON_NAME");
    if (dir == nullptr || name == nullptr) return;
    // Both values are checked before either is used, so a bad one leaves the theme and the window
    // unchanged. The -1 makes the check run up to the closing zero byte.
    if (!g_utf8_validate(dir, -1, nullptr) || !g_utf8_validate(name, -1, nullptr)) return;
    if (GtkIconTheme* theme = default_icon_theme()) gtk_icon_theme_add_search_path(theme, dir);
    if (window != nullptr) gtk_window_set_icon_name(window, name);
}

}  // namespace qev_gtk
