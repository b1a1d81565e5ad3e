// Fades and animated moves on libadwaita timed animations, and the small
// native services: default-application launch, selectable labels, the phase
// list and resource-bundle assets.
#include "lib/launch/native_services.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/child_transform.hpp"
#include "lib/state/backend_state.hpp"
#include "qev/log.hpp"
#include "qev/utf8.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_spec/assets.hpp"

namespace qev_gtk {

using qev_core::tree::AnimationSetting;
using qev_core::tree::ChildTransform;

namespace {

// A fade and a move run as separate animations on one widget, and this value picks which slot of
// the widget's motion record a call works on. fade and animate_move build a frame, hand it to a
// timed animation, store that animation in the slot and then play it. Each frame checks the slot
// before it writes, so taking an animation out of the record is enough to silence it. The file's
// remaining functions use none of this state.
enum class Motion { Fade, Move };

ObjectRef<GObject>& slot_of(MotionRecord& record, Motion which) {
    return which == Motion::Fade ? record.fade_animation : record.move_animation;
}
const ObjectRef<GObject>& slot_of(const MotionRecord& record, Motion which) {
    return which == Motion::Fade ? record.fade_animation : record.move_animation;
}

// Puts `next` in the widget's record in place of the running animation of
// that kind and stops the one it replaces, after the borrow is released. A
// transform, when given, becomes the record's. The record is created only
// when there is something to keep: clearing a widget without one is a no-op.
void replace_animation(GtkWidget* widget, Motion which, ObjectRef<GObject> next,
                       const ChildTransform* transform = nullptr) {
    // Declared outside the block so that it outlives the borrow. Dropping the last reference to an
    // animation destroys its frame and the widget references in it, which must not happen while
    // the records are borrowed.
    ObjectRef<GObject> previous;
    {
        auto motions = backend_state().motion_records.borrow_mut();
        if (!next && transform == nullptr && !motions->contains(widget)) return;
        auto [it, inserted] = motions->try_emplace(widget);
        // The map is keyed by raw pointer. The reference held here keeps that address from being
        // reused by another widget while the entry exists.
        if (inserted) it->second.widget = ObjectRef<GtkWidget>::retain(widget);
        previous = std::exchange(slot_of(it->second, which), std::move(next));
        if (transform != nullptr) it->second.transform = *transform;
    }
    // The slot already holds the replacement, so even a frame delivered during this call would
    // fail is_current.
    if (previous) adw_animation_pause(ADW_ANIMATION(previous.get()));
}

// Whether `animation` is still the widget's running animation of that kind;
// a replaced one, or one whose widget was released, writes nothing.
bool is_current(GtkWidget* widget, Motion which, GObject* animation) {
    // The borrow ends on return, before the caller writes to GTK, so code reached from that write
    // can borrow the records again.
    auto motions = backend_state().motion_records.borrow();
    auto it = motions->find(widget);
    return it != motions->end() && slot_of(it->second, which).get() == animation;
}

// A widget without a record has the default transform. With one, this is the last target set, not
// the position a running move has reached.
ChildTransform transform_of(GtkWidget* widget) {
    auto motions = backend_state().motion_records.borrow();
    auto it = motions->find(widget);
    return it == motions->end() ? ChildTransform{} : it->second.transform;
}

// What a fade's frames write to.
struct FadeFrame {
    ObjectRef<GtkWidget> widget;
    GObject* animation = nullptr;  // not held: the animation holds this frame
};

// GLib calls this from C, so no exception may leave it; the guard encloses the whole body.
void fade_frame(double value, gpointer data) noexcept {
    auto* frame = static_cast<FadeFrame*>(data);
    ffi_guard_void([&] {
        if (!is_current(frame->widget.get(), Motion::Fade, frame->animation)) return;
        gtk_widget_set_opacity(frame->widget.get(), value);
    });
}

// What a move's frames write to: the child from `start` to `target`.
struct MoveFrame {
    ObjectRef<GtkWidget> fixed;
    ObjectRef<GtkWidget> widget;
    GObject* animation = nullptr;  // not held: the animation holds this frame
    ChildTransform start;
    ChildTransform target;
    double width = 0;
    double height = 0;
};

// Linear in each field, without clamping: x from 0 to 100 gives 25 at t = 0.25, and 110 at t =
// 1.1, which an overshooting curve can produce. The anchors come from the end transform at once
// and are not blended.
ChildTransform interpolate(const ChildTransform& s, const ChildTransform& e, double t) noexcept {
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return ChildTransform{mix(s.translate_x, e.translate_x),
                          mix(s.translate_y, e.translate_y),
                          mix(s.scale_x, e.scale_x),
                          mix(s.scale_y, e.scale_y),
                          mix(s.rotation_degrees, e.rotation_degrees),
                          e.anchor_x,
                          e.anchor_y};
}

void move_frame(double progress, gpointer data) noexcept {
    auto* frame = static_cast<MoveFrame*>(data);
    ffi_guard_void([&] {
        GtkWidget* widget = frame->widget.get();
        // The widget may have been removed or given another parent since the move began. The
        // stored GtkFixed could not place it then, so the frame is skipped.
        if (gtk_widget_get_parent(widget) != frame->fixed.get()) return;
        if (!is_current(widget, Motion::Move, frame->animation)) return;
        apply_child_transform(frame->fixed.get(), widget,
                              interpolate(frame->start, frame->target, progress), frame->width,
                              frame->height);
    });
}

// A timed animation on `widget` from `from` to `to` under the setting's
// curve, whose frames go to `callback` with `frame` (owned by the animation).
template <class Frame>
ObjectRef<GObject> timed_animation(GtkWidget* widget, double from, double to,
                                   const AnimationSetting& setting, AdwAnimationTargetFunc callback,
                                   Frame* frame) {
    const AnimationCurve curve = animation_curve(setting);
    // The target frees the frame through delete_owned when it is destroyed, so callers must not
    // delete the frame themselves.
    AdwAnimationTarget* target =
        adw_callback_animation_target_new(callback, frame, &delete_owned<Frame>);
    AdwAnimation* animation = adw_timed_animation_new(widget, from, to, curve.duration_ms, target);
    adw_timed_animation_set_easing(ADW_TIMED_ANIMATION(animation), curve.easing);
    // Can only be filled in once the animation exists, and must be before it plays: is_current
    // compares this pointer with the record, and a null one would never match.
    frame->animation = G_OBJECT(animation);
    return ObjectRef<GObject>::adopt(G_OBJECT(animation));
}

}  // namespace

AnimationCurve animation_curve(const AnimationSetting& setting) noexcept {
    static constexpr AdwEasing kEasings[] = {ADW_LINEAR, ADW_EASE_IN_CUBIC, ADW_EASE_OUT_CUBIC,
                                             ADW_EASE_IN_OUT_CUBIC, ADW_EASE_OUT_BACK};
    constexpr uint64_t kLongest = std::numeric_limits<uint32_t>::max();
    AnimationCurve curve;
    curve.easing =
        setting.tag < std::size(kEasings) ? kEasings[setting.tag] : ADW_EASE_IN_OUT_CUBIC;
    // Clamped before narrowing, because a plain cast would wrap: 4294967296 would become 0 ms
    // instead of 4294967295.
    curve.duration_ms = static_cast<uint32_t>(std::min(setting.params[0], kLongest));
    return curve;
}

// The inverse of animation_curve for known codes: code 2 with 250 reads back as ADW_EASE_OUT_CUBIC
// over 250 ms. The other parameter words are not read by this backend.
AnimationSetting animation_setting(uint8_t curve_code, uint32_t duration_ms) noexcept {
    return AnimationSetting{curve_code, {duration_ms, 0, 0, 0}};
}

void fade(GtkWidget* widget, std::optional<AnimationSetting> animation, double opacity) {
    if (widget == nullptr) return;
    if (!animation) {
        // The running fade is stopped first, otherwise its next frame would overwrite the opacity
        // set below.
        replace_animation(widget, Motion::Fade, {});
        gtk_widget_set_opacity(widget, opacity);
        return;
    }
    // Read before the write below, or the fade would start at its own target. When a fade from 0
    // to 1 is interrupted at 0.4, the new one starts at 0.4.
    const double current = gtk_widget_get_opacity(widget);
    gtk_widget_set_opacity(widget, opacity);
    auto* frame = new FadeFrame{ObjectRef<GtkWidget>::retain(widget)};
    ObjectRef<GObject> running =
        timed_animation(widget, current, opacity, *animation, &fade_frame, frame);
    replace_animation(widget, Motion::Fade, running);
    // Played only after it is in the record. Playing can write a value at once, for instance when
    // animations are disabled, and is_current would reject it if the record did not hold the
    // animation yet.
    adw_animation_play(ADW_ANIMATION(running.get()));
}

void animate_move(GtkWidget* widget, const ChildTransform& target,
                  std::optional<AnimationSetting> animation, double width, double height) {
    if (widget == nullptr) return;
    GtkWidget* fixed = gtk_widget_get_parent(widget);
    if (fixed == nullptr || !GTK_IS_FIXED(fixed)) return;
    // Must be read before replace_animation stores the new target. If a move to x = 100 is
    // interrupted halfway by one to 200, the new move starts from 100.
    const ChildTransform start = transform_of(widget);
    // Applied even when an animation follows, so the child is at its target if no frame ever runs;
    // the frames then take it through the path from the start.
    apply_child_transform(fixed, widget, target, width, height);
    if (!animation) {
        // The target is recorded without an animation too, so the next move starts from it.
        replace_animation(widget, Motion::Move, {}, &target);
        return;
    }
    auto* frame = new MoveFrame{ObjectRef<GtkWidget>::retain(fixed),
                                ObjectRef<GtkWidget>::retain(widget),
                                nullptr,
                                start,
                                target,
                                width,
                                height};
    // The animation runs over progress from 0 to 1, since one value has to drive all the fields of
    // the transform together.
    ObjectRef<GObject> running = timed_animation(widget, 0.0, 1.0, *animation, &move_frame, frame);
    replace_animation(widget, Motion::Move, running, &target);
    adw_animation_play(ADW_ANIMATION(running.get()));
}

bool uri_opens_externally(const std::string& uri) {
    // The scheme as GLib reads it, in lower case; none when the text does
    // not begin with a scheme.
    const char* scheme = g_uri_peek_scheme(uri.c_str());
    if (scheme == nullptr) return false;
    const std::string_view s(scheme);
    return s == "http" || s == "https";
}

void open_uri(const std::string& uri) {
    if (!uri_opens_externally(uri)) {
        QEV_WARN("qev_gtk", "a link that is neither http nor https was not opened");
        return;
    }
    GError* error = nullptr;
    // A failed launch allocates the error, which is freed here and not reported.
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) g_clear_error(&error);
}

void set_selectable(GtkWidget* widget, bool on) {
    if (widget == nullptr || !GTK_IS_LABEL(widget)) return;
    if (static_cast<bool>(gtk_label_get_selectable(GTK_LABEL(widget))) == on) return;
    gtk_label_set_selectable(GTK_LABEL(widget), on ? TRUE : FALSE);
}

std::vector<uint8_t> phase_list() {
    return {0, 0, 5, 4};
}

// Takes over the caller's reference without adding one. Copies share it, and the last copy to go
// releases it once.
ResourceBytes::ResourceBytes(GBytes* adopted) noexcept : bytes_(adopted, &g_bytes_unref) {}

std::span<const std::byte> ResourceBytes::bytes() const noexcept {
    gsize size = 0;
    const void* data = g_bytes_get_data(bytes_.get(), &size);
    // GLib may return null for empty data, which becomes an empty span. A non-empty span is valid
    // only while a copy of this object lives.
    if (data == nullptr) return {};
    return {static_cast<const std::byte*>(data), size};
}

std::optional<ResourceBytes> resource_asset(std::string_view name) {
    // The lookup takes a C string, which would end at an embedded NUL and find a different,
    // shorter name.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string path = "/qev/assets/" + std::string(name);
    GError* error = nullptr;
    GBytes* bytes = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
    if (bytes == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    return ResourceBytes(bytes);
}

bool load_resource_bundle(const std::string& path) {
    GError* error = nullptr;
    // A path with an embedded NUL is not passed to GLib, so `error` stays null and the warning
    // below uses its fixed text.
    GResource* loaded =
        path.find('\0') == std::string::npos ? g_resource_load(path.c_str(), &error) : nullptr;
    if (loaded == nullptr) {
        QEV_WARN("qev_gtk", "could not load the resource bundle {}: {}",
                 qev::utf8::decode_lossy(path),
                 error != nullptr ? qev::utf8::decode_lossy(error->message) : "not a file name");
        g_clear_error(&error);
        return false;
    }
    const std::unique_ptr<GResource, void (*)(GResource*)> bundle(loaded, &g_resource_unref);
    g_resources_register(bundle.get());  // the registry keeps its own reference
    qev_spec::assets::set_asset_loader(
        [](std::string_view name) -> std::optional<std::vector<uint8_t>> {
            // Searches all registered resources, not just this bundle.
            std::optional<ResourceBytes> found = resource_asset(name);
            if (!found) return std::nullopt;
            const auto bytes = found->bytes();
            // Copied out because `found` releases the bytes when the lambda returns. An empty
            // asset yields an empty vector, which stays distinct from a missing one.
            return std::vector<uint8_t>(
                reinterpret_cast<const uint8_t*>(bytes.data()),
                reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size());
        });
    return true;
}

void load_resource_bundle_from_environment() {
    const char* path = g_getenv("QEV_GRESOURCE");
    // An unset or invalid variable is skipped silently; a bundle that fails to load has already
    // been logged, so the result is not used.
    if (path == nullptr || !g_utf8_validate(path, -1, nullptr)) return;
    load_resource_bundle(path);
}

}  // namespace qev_gtk
