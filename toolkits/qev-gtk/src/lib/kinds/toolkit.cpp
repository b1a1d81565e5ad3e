// GtkToolkit: forwards each toolkit call to the backend operation that
// implements it.
#include "qev_gtk/toolkit.hpp"

#include <utility>

#include "lib/base/accessibility.hpp"
#include "lib/base/theme.hpp"
#include "lib/canvas/canvas.hpp"
#include "lib/input/focus_keys.hpp"
#include "lib/input/gestures.hpp"
#include "lib/kinds/apply_props.hpp"
#include "lib/kinds/placement.hpp"
#include "lib/kinds/widgets.hpp"
#include "lib/launch/native_services.hpp"
#include "lib/lists/row_factories.hpp"
#include "lib/menus/menus.hpp"
#include "lib/menus/toolbar.hpp"
#include "lib/nav/nav_hosts.hpp"
#include "lib/transfer/dnd.hpp"
#include "lib/windows/capture.hpp"
#include "lib/windows/dialogs.hpp"
#include "lib/windows/modal_responses.hpp"
#include "lib/windows/windows.hpp"
#include "qev/log.hpp"
#include "qev_gtk/images.hpp"
#include "qev_gtk/object_ref.hpp"
#include "text/font_services.hpp"

namespace qev_gtk {

using namespace qev_core::tree;

// Takes over the handle. Methods below dereference `record_` without a check, so it must not be
// null.
GtkToolkit::GtkToolkit(BackendHandle record) : record_(std::move(record)) {}

std::optional<WidgetRef> GtkToolkit::build_widget(NativeTree&, qev_spec::NodeKind kind,
                                                  qev::AnyRef props, uint64_t node) {
    // The `qev_gtk::` prefix is needed here and in the other forwarders: inside a member function
    // the bare name finds the method itself, which hides the free function of the same name.
    return qev_gtk::build_widget(*this, kind, props, node);
}

// The animation setting is not used, so property updates take effect at once.
void GtkToolkit::apply_props(NativeTree&, const WidgetRef& widget, qev_spec::NodeKind kind,
                             qev::AnyRef update, std::optional<AnimationSetting>) {
    qev_gtk::apply_props(*this, widget, kind, update);
}

// Does nothing unless both references yield a GTK widget.
void GtkToolkit::attach_child(NativeTree&, const WidgetRef& container, const WidgetRef& child,
                              std::size_t index) {
    GtkWidget* parent = as_widget(container);
    GtkWidget* widget = as_widget(child);
    if (parent != nullptr && widget != nullptr) qev_gtk::attach_child(parent, widget, index);
}

void GtkToolkit::detach_child(NativeTree&, const WidgetRef& container, const WidgetRef& child) {
    GtkWidget* parent = as_widget(container);
    GtkWidget* widget = as_widget(child);
    if (parent != nullptr && widget != nullptr) qev_gtk::detach_child(parent, widget);
}

// Puts the widget at its frame in one step; the animation setting is dropped here, while
// `animate_move` passes its own on.
void GtkToolkit::move_child(NativeTree&, const WidgetRef& widget, Rect frame,
                            std::optional<AnimationSetting>) {
    if (GtkWidget* w = as_widget(widget)) qev_gtk::move_child(w, frame);
}

// Runs the teardown of the renderer registered under `kind`. An unknown kind, or a renderer
// without a teardown, is passed over. The widget itself is not released here; that is left to
// `release_widget`.
void GtkToolkit::call_named_hook(NativeTree&, std::string_view kind, const WidgetRef& widget) {
    const qev_spec::Renderer* renderer = record_->renderers.find(kind);
    if (renderer != nullptr && renderer->teardown != nullptr) renderer->teardown(*this, widget);
}

void GtkToolkit::release_widget(NativeTree&, const WidgetRef& widget) {
    // The record goes along as a plain pointer, without ownership, so that a further window whose
    // root is this widget can be destroyed too.
    if (GtkWidget* w = as_widget(widget)) qev_gtk::release_widget(record_.get(), w);
}

qev_core::Size GtkToolkit::measure_label(NativeTree&, const WidgetRef& widget,
                                         qev_spec::NodeKind kind, qev_core::ProposedSize proposal) {
    return qev_gtk::measure_label(*this, widget, kind, proposal);
}

// Only the built-in part of the kind is passed. For an add-on kind it is empty, and the widget is
// then measured whatever it shows. The last argument plays no part.
std::optional<double> GtkToolkit::native_baseline(NativeTree&, const WidgetRef& widget,
                                                  qev_spec::NodeKind kind, double width, double) {
    GtkWidget* w = as_widget(widget);
    if (w == nullptr) return std::nullopt;
    return qev_gtk::native_baseline(kind.built_in, w, width);
}

void GtkToolkit::set_content_size(NativeTree&, const WidgetRef& widget, double width,
                                  double height) {
    if (GtkWidget* w = as_widget(widget)) qev_gtk::set_content_size(w, width, height);
}

void GtkToolkit::apply_accessibility(NativeTree&, const WidgetRef& widget,
                                     const AccessibilityInfo& record) {
    qev_gtk::apply_accessibility(as_widget(widget), record);
}
void GtkToolkit::focus_widget(NativeTree&, const WidgetRef& widget, uint64_t, bool focus) {
    qev_gtk::focus_widget(as_widget(widget), focus ? FocusRequest::Focus : FocusRequest::Unfocus);
}
void GtkToolkit::install_gestures(NativeTree&, const WidgetRef& widget, uint64_t node,
                                  GestureKind kind) {
    // The gesture kind travels as its number, so renumbering the enumerators changes what the
    // callee receives.
    qev_gtk::install_gestures(as_widget(widget), node, static_cast<uint8_t>(kind));
}
qev_core::tree::Appearance GtkToolkit::is_dark(NativeTree&) {
    return qev_gtk::is_dark() ? qev_core::tree::Appearance::Dark
                              : qev_core::tree::Appearance::Light;
}
void GtkToolkit::set_colour_scheme(NativeTree&, qev_core::tree::ColourScheme scheme) {
    qev_gtk::set_colour_scheme(scheme);
}
void GtkToolkit::install_menu_bar(NativeTree&, qev::AnyValue entries) {
    qev_gtk::install_menu_bar(*record_, entries);
}
void GtkToolkit::context_menu(NativeTree&, const WidgetRef& widget, uint64_t,
                              qev::AnyValue entries) {
    qev_gtk::context_menu(as_widget(widget), entries);
}
void GtkToolkit::install_toolbar(NativeTree&, const WidgetRef& widget, qev::AnyValue items) {
    qev_gtk::install_toolbar(as_widget(widget), items);
}
void GtkToolkit::update_toolbar_state(NativeTree&, const WidgetRef& widget, qev::AnyValue update) {
    qev_gtk::update_toolbar_state(as_widget(widget), update);
}
// Only the rectangle is passed on; the flag after it has no effect on this toolkit.
void GtkToolkit::scroll_adjust(NativeTree&, const WidgetRef& widget, Rect rect, bool) {
    qev_gtk::scroll_adjust(as_widget(widget), rect);
}
// The command list is moved into the canvas, not copied. It is dropped when the reference holds no
// widget, and the two trailing numbers are unused.
void GtkToolkit::set_canvas_drawing(NativeTree&, const WidgetRef& widget, qev::AnyValue commands,
                                    double, double) {
    if (GtkWidget* w = as_widget(widget)) qev_gtk::set_canvas_drawing(w, std::move(commands));
}
void GtkToolkit::fade(NativeTree&, const WidgetRef& widget,
                      std::optional<AnimationSetting> animation, double opacity) {
    if (GtkWidget* w = as_widget(widget)) qev_gtk::fade(w, animation, opacity);
}
// Width and height go along because the transform turns and scales about an anchor, whose place
// depends on the widget's size.
void GtkToolkit::animate_move(NativeTree&, const WidgetRef& widget, const ChildTransform& target,
                              std::optional<AnimationSetting> animation, double width,
                              double height) {
    if (GtkWidget* w = as_widget(widget))
        qev_gtk::animate_move(w, target, animation, width, height);
}
// Labels become selectable in place; no widget is rebuilt.
std::optional<WidgetRef> GtkToolkit::set_selectable(NativeTree&, const WidgetRef& widget, bool on) {
    if (GtkWidget* w = as_widget(widget)) qev_gtk::set_selectable(w, on);
    return std::nullopt;
}

void GtkToolkit::set_cursor(NativeTree&, const WidgetRef& widget, const Cursor& cursor) {
    if (GtkWidget* w = as_widget(widget)) qev_gtk::set_cursor(w, cursor);
}

// Passes back the callee's answer, unlike most forwarders here, which return nothing.
bool GtkToolkit::toggle_sidebar(NativeTree&, const WidgetRef& widget) {
    return qev_gtk::toggle_sidebar(as_widget(widget));
}

WindowSetup GtkToolkit::setup_window(NativeTree&, uint64_t node, const qev::AnyValue& settings,
                                     bool fixed_size) {
    qev_core::windows::WindowSpec spec;
    // Settings that are empty or of another type leave `spec` at its defaults, and the window is
    // still set up. A given spec is copied, since `settings` is const.
    if (const auto* given = settings.get_if<qev_core::windows::WindowSpec>()) spec = *given;
    return qev_gtk::setup_window(*record_, node, spec, fixed_size);
}

// The window calls from here to `set_window_title` pass the record together with the widget, and
// do nothing if the reference holds no widget.
void GtkToolkit::close_window(NativeTree&, const WidgetRef& widget) {
    if (GtkWidget* w = as_widget(widget)) qev_gtk::close_window(*record_, w);
}

void GtkToolkit::present_window(NativeTree&, const WidgetRef& widget) {
    if (GtkWidget* w = as_widget(widget)) qev_gtk::present_window(*record_, w);
}

void GtkToolkit::resize_window(NativeTree&, const WidgetRef& widget, double width, double height) {
    if (GtkWidget* w = as_widget(widget)) qev_gtk::resize_window(*record_, w, width, height);
}

void GtkToolkit::set_window_title(NativeTree&, const WidgetRef& widget, const std::string& title) {
    if (GtkWidget* w = as_widget(widget)) qev_gtk::set_window_title(*record_, w, title);
}

// Makes a new reference from the raw pointer instead of copying the one passed in.
WidgetRef GtkToolkit::ref_sink(NativeTree&, const WidgetRef& widget) {
    return widget_ref(widget.get());
}

SnapshotResult GtkToolkit::snapshot_window_png(NativeTree&) {
    return qev_gtk::snapshot_window_png(*record_);
}
SnapshotResult GtkToolkit::snapshot_root_png(NativeTree&) {
    return qev_gtk::snapshot_root_png(*record_);
}
// Works from the widget alone, whereas the window and root snapshots start from the record.
SnapshotResult GtkToolkit::snapshot_widget_png(NativeTree&, const WidgetRef& widget) {
    return qev_gtk::snapshot_widget_png(as_widget(widget));
}
// The bytes arrive by value and are moved on, so a large image is not copied again at this step.
// `request` goes along unchanged.
void GtkToolkit::texture_pixels(NativeTree&, uint64_t request, uint64_t image_key,
                                std::vector<uint8_t> bytes) {
    qev_gtk::texture_pixels(request, image_key, std::move(bytes));
}
void GtkToolkit::encode_image(NativeTree&, uint64_t request, uint64_t image_key,
                              const EncodeRequest& how) {
    qev_gtk::encode_image(request, image_key, how);
}
// Goes by image key, as `forget_widget` does; despite their names, neither takes a widget.
qev::AnyValue GtkToolkit::widget_record(NativeTree&, uint64_t image_key) {
    return qev_gtk::widget_record(image_key);
}
void GtkToolkit::forget_widget(NativeTree&, uint64_t image_key) {
    qev_gtk::forget_widget(image_key);
}
std::vector<uint8_t> GtkToolkit::phase_list(NativeTree&) {
    return qev_gtk::phase_list();
}
// Converts the text module's families to the core's type, keeping their order. Of each face only
// the name survives: a family with faces "Regular" and "Bold" becomes its name with those two
// strings, and one without faces gets an empty list.
std::vector<FontFamily> GtkToolkit::font_families(NativeTree&) {
    std::vector<FontFamily> out;
    for (const text::FontFamily& family : text::font_families()) {
        FontFamily converted{family.name, {}};
        for (const text::FontFace& face : family.faces) converted.faces.push_back(face.name);
        // `converted` is not used after this, so its strings are moved instead of copied.
        out.push_back(std::move(converted));
    }
    return out;
}
TextMetrics GtkToolkit::measure_text(NativeTree&, const std::string& text, const FontSpec& font,
                                     double size_points) {
    // The parameter `text` does not get in the way of the namespace `text`: a name before `::` is
    // looked up only among namespaces and types.
    return text::measure_text(text, font, size_points);
}
bool GtkToolkit::request_frame(NativeTree&) {
    return qev_gtk::request_frame(*record_);
}
void GtkToolkit::complete_pending(NativeTree&, uint64_t id) {
    qev_gtk::complete_pending(id);
}
void GtkToolkit::alert(NativeTree&, uint64_t request, qev::AnyValue present_request) {
    qev_gtk::present_alert(*record_, request, present_request);
}
void GtkToolkit::open_uri(NativeTree&, const std::string& uri) {
    qev_gtk::open_uri(uri);
}
void GtkToolkit::add_drag_source(NativeTree&, const WidgetRef& widget,
                                 qev::AnyValue payload_provider) {
    qev_gtk::add_drag_source(as_widget(widget), payload_provider);
}
void GtkToolkit::add_drop_target(NativeTree&, const WidgetRef& widget,
                                 qev::AnyValue drop_settings) {
    qev_gtk::add_drop_target(as_widget(widget), drop_settings);
}
void GtkToolkit::secondary_press_menu(NativeTree&, const WidgetRef& widget, uint64_t,
                                      qev::AnyValue menu_provider) {
    using qev_core::menu::MenuProvider;
    // `get_if` gives null both for an empty value and for one of another type, so the two are told
    // apart further down.
    if (const auto* provider = menu_provider.get_if<MenuProvider>()) {
        qev_gtk::secondary_press_menu(as_widget(widget), *provider);
        return;
    }
    // An empty value carries no menu; a value of another type is a caller's
    // mistake, reported once per process.
    static bool warned = false;
    // The order of the tests matters. An empty value stops at the first, leaving the flag
    // untouched. The first value of a wrong type sets the flag and, as the old value was false,
    // warns; the second finds it true and stays silent.
    if (menu_provider.has_value() && !std::exchange(warned, true))
        QEV_WARN("qev_gtk", "a secondary-press menu provider of another type was ignored");
}
// The model is shared and const: the list gets this call's share of it by move, and cannot change
// it through this pointer.
void GtkToolkit::set_list_rows(NativeTree&, const WidgetRef& widget,
                               std::shared_ptr<const qev_core::ListModelWrapper> wrapper) {
    qev_gtk::set_list_rows(as_widget(widget), std::move(wrapper));
}
void GtkToolkit::set_tree_rows(NativeTree&, const WidgetRef& widget,
                               std::shared_ptr<const qev_core::OutlineModelWrapper> wrapper) {
    qev_gtk::set_tree_rows(as_widget(widget), std::move(wrapper));
}

}  // namespace qev_gtk
