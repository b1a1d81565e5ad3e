// The toolkit interface: the only road from the native tree to native views.
//
// A toolkit (the GTK backend, or the recording fake of the tests) implements
// these calls; the native tree makes them while it is borrowed, passing itself
// so that the toolkit reaches its own state. Toolkit code that runs inside one
// of these calls must not call back into the tree: it posts node events, which
// the accessor that holds the tree delivers after it lets go.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev/any_value.hpp"
#include "qev_core/layout/geometry.hpp"
#include "qev_core/tree/native_types.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/renderer.hpp"

namespace qev_core {
struct ListModelWrapper;
struct OutlineModelWrapper;
}  // namespace qev_core

namespace qev_core::tree {

class NativeTree;

class Toolkit : public qev_spec::ToolkitBackend {
  public:
    ~Toolkit() override = default;

    // Building, linking and updating widgets.
    // Builds the widget(s) of one node; none for kinds realised without one.
    // The kind is the node's, fixed when it was created.
    virtual std::optional<WidgetRef> build_widget(NativeTree& tree, qev_spec::NodeKind kind,
                                                  qev::AnyRef props, uint64_t node) = 0;
    virtual void apply_props(NativeTree& tree, const WidgetRef& widget, qev_spec::NodeKind kind,
                             qev::AnyRef update, std::optional<AnimationSetting> animation) = 0;
    // `index` is the child's position among the container's native children.
    virtual void attach_child(NativeTree& tree, const WidgetRef& container, const WidgetRef& child,
                              std::size_t index) = 0;
    virtual void detach_child(NativeTree& tree, const WidgetRef& container,
                              const WidgetRef& child) = 0;
    virtual void move_child(NativeTree& tree, const WidgetRef& widget, Rect frame,
                            std::optional<AnimationSetting> animation) = 0;
    // Teardown at flush: the kind's renderer teardown, then the release.
    virtual void call_named_hook(NativeTree& tree, std::string_view kind,
                                 const WidgetRef& widget) = 0;
    virtual void release_widget(NativeTree& tree, const WidgetRef& widget) = 0;
    virtual Size measure_label(NativeTree& tree, const WidgetRef& widget, qev_spec::NodeKind kind,
                               ProposedSize proposal) = 0;
    virtual std::optional<double> native_baseline(NativeTree& tree, const WidgetRef& widget,
                                                  qev_spec::NodeKind kind, double width,
                                                  double height) = 0;
    virtual void set_content_size(NativeTree& tree, const WidgetRef& widget, double width,
                                  double height) = 0;

    // Node services.
    virtual void apply_accessibility(NativeTree& tree, const WidgetRef& widget,
                                     const AccessibilityInfo& record) = 0;
    // What the widget reports of its own accessibility, for the audit; none
    // when the toolkit does not inspect its widgets (the default).
    virtual std::optional<AccessibilityInfo> inspect_accessibility(NativeTree& tree,
                                                                   const WidgetRef& widget) {
        (void)tree;
        (void)widget;
        return std::nullopt;
    }
    virtual void focus_widget(NativeTree& tree, const WidgetRef& widget, uint64_t node,
                              bool focus) = 0;
    virtual void install_gestures(NativeTree& tree, const WidgetRef& widget, uint64_t node,
                                  GestureKind kind) = 0;
    virtual Appearance is_dark(NativeTree& tree) = 0;
    virtual void set_colour_scheme(NativeTree& tree, ColourScheme scheme) = 0;
    virtual void install_menu_bar(NativeTree& tree, qev::AnyValue entries) = 0;
    virtual void context_menu(NativeTree& tree, const WidgetRef& widget, uint64_t node,
                              qev::AnyValue entries) = 0;
    virtual void install_toolbar(NativeTree& tree, const WidgetRef& widget,
                                 qev::AnyValue items) = 0;
    virtual void update_toolbar_state(NativeTree& tree, const WidgetRef& widget,
                                      qev::AnyValue update) = 0;
    // GTK sets the value directly; `animate` may be ignored.
    virtual void scroll_adjust(NativeTree& tree, const WidgetRef& widget, Rect rect,
                               bool animate) = 0;
    virtual void set_canvas_drawing(NativeTree& tree, const WidgetRef& widget,
                                    qev::AnyValue commands, double width, double height) = 0;
    virtual void fade(NativeTree& tree, const WidgetRef& widget,
                      std::optional<AnimationSetting> animation, double opacity) = 0;
    virtual void animate_move(NativeTree& tree, const WidgetRef& widget,
                              const ChildTransform& target,
                              std::optional<AnimationSetting> animation, double width,
                              double height) = 0;
    // May answer a rebuilt widget of another native class.
    virtual std::optional<WidgetRef> set_selectable(NativeTree& tree, const WidgetRef& widget,
                                                    bool on) = 0;
    virtual void set_cursor(NativeTree& tree, const WidgetRef& widget, const Cursor& cursor) = 0;
    virtual bool toggle_sidebar(NativeTree& tree, const WidgetRef& widget) = 0;

    // Windows.
    virtual WindowSetup setup_window(NativeTree& tree, uint64_t node, const qev::AnyValue& settings,
                                     bool fixed_size) = 0;
    virtual void close_window(NativeTree& tree, const WidgetRef& widget) = 0;
    virtual void present_window(NativeTree& tree, const WidgetRef& widget) = 0;
    virtual void set_window_title(NativeTree& tree, const WidgetRef& widget,
                                  const std::string& title) = 0;
    // Gives the window whose root view is `widget` that content size (a
    // window that follows its content's height); other widgets: nothing.
    virtual void resize_window(NativeTree& tree, const WidgetRef& widget, double width,
                               double height) = 0;
    // Takes a reference, sinking a floating one.
    virtual WidgetRef ref_sink(NativeTree& tree, const WidgetRef& widget) = 0;

    // Snapshots, images, fonts and frames.
    virtual SnapshotResult snapshot_window_png(NativeTree& tree) = 0;
    virtual SnapshotResult snapshot_root_png(NativeTree& tree) = 0;
    virtual SnapshotResult snapshot_widget_png(NativeTree& tree, const WidgetRef& widget) = 0;
    // Decodes asynchronously; the result arrives as an ImageInfo event.
    virtual void texture_pixels(NativeTree& tree, uint64_t request, uint64_t image_key,
                                std::vector<uint8_t> bytes) = 0;
    // Encodes asynchronously; the result arrives as an ImageEncoded event.
    virtual void encode_image(NativeTree& tree, uint64_t request, uint64_t image_key,
                              const EncodeRequest& how) = 0;
    // A copy of the image record kept under the key; empty when none.
    virtual qev::AnyValue widget_record(NativeTree& tree, uint64_t image_key) = 0;
    virtual void forget_widget(NativeTree& tree, uint64_t image_key) = 0;
    virtual std::vector<uint8_t> phase_list(NativeTree& tree) = 0;
    virtual std::vector<FontFamily> font_families(NativeTree& tree) = 0;
    virtual TextMetrics measure_text(NativeTree& tree, const std::string& text,
                                     const FontSpec& font, double size_points) = 0;
    // True when nothing is awaited or the awaited frame has been painted.
    virtual bool request_frame(NativeTree& tree) = 0;

    // Platform services.
    virtual void complete_pending(NativeTree& tree, uint64_t id) = 0;
    virtual void alert(NativeTree& tree, uint64_t request, qev::AnyValue present_request) = 0;
    virtual void open_uri(NativeTree& tree, const std::string& uri) = 0;

    // Transfer and menus.
    virtual void add_drag_source(NativeTree& tree, const WidgetRef& widget,
                                 qev::AnyValue payload_provider) = 0;
    virtual void add_drop_target(NativeTree& tree, const WidgetRef& widget,
                                 qev::AnyValue drop_settings) = 0;
    virtual void secondary_press_menu(NativeTree& tree, const WidgetRef& widget, uint64_t node,
                                      qev::AnyValue menu_provider) = 0;

    // Lists and outlines.
    virtual void set_list_rows(NativeTree& tree, const WidgetRef& widget,
                               std::shared_ptr<const ListModelWrapper> wrapper) = 0;
    virtual void set_tree_rows(NativeTree& tree, const WidgetRef& widget,
                               std::shared_ptr<const OutlineModelWrapper> wrapper) = 0;
};

}  // namespace qev_core::tree
