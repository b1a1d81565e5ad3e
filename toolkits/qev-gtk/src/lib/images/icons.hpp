// Icons: framework icon codes as theme icon names or built-in symbolic
// glyphs, application icons rendered once into a per-user cache folder that
// joins the icon theme's search path, and an invisible icon.
//
// Everything here runs on the main thread. The operations that use the
// default display's icon theme require GTK to be initialised (a programming
// error otherwise) and answer none without a display. Failures answer none
// and log nothing.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "qev/rgba.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_spec/builtin_icon.hpp"

namespace qev_gtk {

// The highest framework icon code.
inline constexpr uint8_t kLastIconCode = std::to_underlying(qev_spec::kLastBuiltinIcon);

// The theme icon names tried for a code, in order; empty for a code without
// candidates or above `kLastIconCode`.
std::span<const std::string_view> theme_icon_candidates(uint8_t code) noexcept;

// The first candidate of the code that the default display's icon theme
// has; none without a display, without candidates, or when the theme has
// none of them.
std::optional<std::string> theme_icon_name(uint8_t code);
// The same lookup in the given theme; none for a null theme.
std::optional<std::string> theme_icon_name_in(GtkIconTheme* theme, uint8_t code);

// The built-in glyph of the code: SVG path data in a 24 × 24 box, filled
// with the even-odd rule. None above `kLastIconCode`.
std::optional<std::string_view> icon_path_data(uint8_t code) noexcept;

// The standalone SVG document of the code's glyph (black, no size); none
// when the code has no glyph.
std::optional<std::string> icon_svg(uint8_t code);

// The code's glyph decoded at 40 × 40, recoloured to the tint (without one,
// the scheme's symbol colour) and shown at 20 pixels. The caller owns the
// returned image (one reference, not floating); null when the code has no
// glyph or it does not decode.
GtkWidget* builtin_icon_image(uint8_t code, const std::optional<qev::Rgba>& tint = std::nullopt);

// The base of the cache folder: `xdg_cache_home` when set, not empty and
// absolute, else `home` + "/.cache"; none when neither is usable.
std::optional<std::filesystem::path> icon_cache_base(const char* xdg_cache_home, const char* home);
// The per-executable folder name: 16 lower-case hexadecimal digits of a
// stable 64-bit hash of the executable path.
std::string icon_cache_folder_name(std::string_view executable_path);

// base/qev/symbolic/<hash>, created on the first call of the thread and
// added once to the display's icon theme search path. The answer, a
// failure included, is kept for the life of the thread.
std::optional<std::filesystem::path> symbolic_icon_cache();

// The image file decoded, at size × size pixels when `size` is above 0.
// A vector file's drawing is kept as a PNG in base/qev/drawn/<hash> (and
// for the thread's life in memory) and decoded from there while it is not
// older than the file, so that a start does not load the SVG renderer for
// images it drew before. Null when the file does not decode.
ObjectRef<GdkPixbuf> drawn_image(const std::string& file, int size);

// The theme icon name "<name>-symbolic" of the application's vector icon,
// rendered into the cache folder when the cached image is missing or older
// than the vector file; none when anything is missing or fails.
std::optional<std::string> load_icon(std::string_view name);

// "qev-blank-symbolic", a fully transparent icon written once into the
// cache folder; none when it cannot be provided.
std::optional<std::string> blank_icon();

// Makes the default display's icon theme rescan its search path. Nothing
// happens without a display.
void refresh_icon_theme();

// With both `QEV_ICON_THEME_DIR` and `QEV_ICON_NAME` set, adds the
// directory to the icon theme search path and gives the window that icon
// name; otherwise nothing.
void icon_theme_setup(GtkWindow* window);

// Has the default display's icon theme read its themes on a worker thread,
// so that the first icon a window asks for does not read them on the main
// thread while the window is built. The display's theme reads them once
// when it is made, but the start changes its paths after that, and the next
// lookup reads them again, on the thread that asks. Called once the paths
// are set; nothing happens without a display.
void preload_icon_theme();

}  // namespace qev_gtk
