// Animations of a widget's opacity and child transform, and the small native
// services of the backend: opening a URI, selectable labels, the phase list
// and assets of the application's resource bundle.
//
// Terms: a widget's motion record (`BackendState::motion_records`) holds its
// running fade, its running move and the transform it carries.
// Invariants:
//  1. A widget runs at most one fade and one move: starting one, or setting
//     the value without an animation, stops the one that ran before, so a
//     replaced animation never writes again.
//  2. A move ends at its target: the record's transform is the target from
//     the moment the move starts, which is what later placements apply.
//  3. An animation writes only while it is the one its widget's record
//     holds (a released widget's record is gone, so its animations fall
//     silent), and a move only while the widget is a child of its GtkFixed.
//     The animations hold the widgets they write (a move also its GtkFixed),
//     so a frame never reaches a finalised widget.
#pragma once

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qev_core/tree/native_types.hpp"

namespace qev_gtk {

// How this backend reads the core's animation setting: the tag word is the
// curve code (0 linear, 1 ease in, 2 ease out, 3 ease in and out,
// 4 overshooting ease out; any other code eases in and out) and the first
// parameter word the duration in milliseconds (saturated to 32 bits).
struct AnimationCurve {
    AdwEasing easing = ADW_LINEAR;
    uint32_t duration_ms = 0;
};
AnimationCurve animation_curve(const qev_core::tree::AnimationSetting& setting) noexcept;

// The setting this backend reads as `curve_code` over `duration_ms`.
qev_core::tree::AnimationSetting animation_setting(uint8_t curve_code,
                                                   uint32_t duration_ms) noexcept;

// Sets the widget's opacity: at once without an animation, else animated
// from the current opacity to the target.
void fade(GtkWidget* widget, std::optional<qev_core::tree::AnimationSetting> animation,
          double opacity);

// Gives a child of a GtkFixed the target transform over its placed
// position, animated from the transform it carries when a setting is given.
// `width` and `height` are the child's size (0: its allocated size). A
// widget whose parent is not a GtkFixed is left alone.
void animate_move(GtkWidget* widget, const qev_core::tree::ChildTransform& target,
                  std::optional<qev_core::tree::AnimationSetting> animation, double width,
                  double height);

// Whether a URI may go to the desktop's default application: only web links
// (http and https, the scheme in any case). URIs come from data, and other
// schemes would start arbitrary handlers.
bool uri_opens_externally(const std::string& uri);

// Opens a web URI in the desktop's default application. Any other URI is
// refused with one warning; a launch failure is dropped. The URI is never
// logged.
void open_uri(const std::string& uri);

// Makes a label's text selectable (or not); other widgets are left alone.
void set_selectable(GtkWidget* widget, bool on);

// The backend's fixed phase list.
std::vector<uint8_t> phase_list();

// Bytes of a resource, kept alive by the view.
class ResourceBytes {
  public:
    explicit ResourceBytes(GBytes* adopted) noexcept;
    std::span<const std::byte> bytes() const noexcept;

  private:
    std::shared_ptr<GBytes> bytes_;
};

// The asset "/qev/assets/{name}" of the registered resources; none when no
// registered resource holds it.
std::optional<ResourceBytes> resource_asset(std::string_view name);

// Loads the resource bundle file and registers it with the process's
// resources; once one loads, assets are read from it (the asset loader slot
// is set once). A bundle that cannot be read is one warning at "qev_gtk"
// and false.
bool load_resource_bundle(const std::string& path);
// The bundle named by QEV_GRESOURCE, when it is set to valid UTF-8.
void load_resource_bundle_from_environment();

}  // namespace qev_gtk
