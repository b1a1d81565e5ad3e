// A toolkit that forwards every call to a FakeToolkit and also shows the
// test the props each widget is built with and every update it is handed,
// so that payloads can be read by type (the fake itself records only the
// calls and their plain arguments).
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "qev_spec/prop_updates.hpp"
#include "qev_test/fake_toolkit.hpp"

namespace qev_test {
namespace forwarding {

using namespace qev_core;
using namespace qev_core::tree;

// Wraps a FakeToolkit by reference and passes each overridden call on with its arguments and
// answer unchanged, so a test can use it where a Toolkit is expected and still read the fake's
// log, script and widgets. Two calls, build_widget and apply_props, first run the test's hook if
// one is set. The class keeps no widgets, values or counts of its own. The fake is final, so it is
// wrapped and not derived from. A virtual call added to Toolkit with a default body would stop
// here, without reaching the fake, until an override is added.
class ForwardingToolkit : public Toolkit {
  public:
  public:
    // The fake is not owned and must outlive this object. Both hooks start empty, so until a test
    // sets one the calls go straight through.
    explicit ForwardingToolkit(FakeToolkit& fake) : inner(fake) {}

    // Public so that a test can change the script or read the log while the tree talks to the
    // wrapper. Being a reference, it can't be pointed at another fake later.
    FakeToolkit& inner;
    // Runs for each build_widget call, also for a kind the fake builds without a widget, such as
    // the layout kind in the default script. `kind` is a view, so a hook that keeps it must copy
    // the text.
    std::function<void(std::string_view kind, qev::AnyRef props, uint64_t node)> on_build;
    // Gets no widget or node, so a test with several widgets of one kind can't tell them apart by
    // these arguments.
    std::function<void(std::string_view kind, qev::AnyRef update)> on_apply;

    void apply_props(NativeTree& tree, const WidgetRef& widget, qev_spec::NodeKind kind,
                     qev::AnyRef update, std::optional<AnimationSetting> animation) override {
        // The hook runs first: the fake has not logged this call yet, and a `during` action for it
        // has not run. If the hook throws, the fake never gets the update.
        if (on_apply) on_apply(kind.name, update);
        inner.apply_props(tree, widget, kind, update, animation);
    }

    std::optional<WidgetRef> build_widget(NativeTree& tree, qev_spec::NodeKind kind,
                                          qev::AnyRef props, uint64_t node) override {
        // Calling an empty std::function throws std::bad_function_call, hence the check.
        if (on_build) on_build(kind.name, props, node);
        // The answer is the fake's own reference, so the fake's widget() and name() can be used on
        // it. An empty optional goes back as it is.
        return inner.build_widget(tree, kind, props, node);
    }

    // The index is not adjusted, so the fake's child list follows the order the tree asked for.
    void attach_child(NativeTree& tree, const WidgetRef& container, const WidgetRef& child,
                      std::size_t index) override {
        inner.attach_child(tree, container, child, index);
    }

    void detach_child(NativeTree& tree, const WidgetRef& container,
                      const WidgetRef& child) override {
        inner.detach_child(tree, container, child);
    }

    void move_child(NativeTree& tree, const WidgetRef& widget, Rect frame,
                    std::optional<AnimationSetting> animation) override {
        inner.move_child(tree, widget, frame, animation);
    }

    void call_named_hook(NativeTree& tree, std::string_view kind,
                         const WidgetRef& widget) override {
        inner.call_named_hook(tree, kind, widget);
    }

    // No WidgetRef is held back here, so the fake's reference counts and live_widgets() read the
    // same as they would without the wrapper.
    void release_widget(NativeTree& tree, const WidgetRef& widget) override {
        inner.release_widget(tree, widget);
    }

    // The fake's script.measured starts at {10, 10}; a test that needs another size sets it on
    // `inner`, not here.
    Size measure_label(NativeTree& tree, const WidgetRef& widget, qev_spec::NodeKind kind,
                       ProposedSize proposal) override {
        return inner.measure_label(tree, widget, kind, proposal);
    }

    // script.baseline starts empty, and an empty answer is passed on as empty, not turned into 0.
    std::optional<double> native_baseline(NativeTree& tree, const WidgetRef& widget,
                                          qev_spec::NodeKind kind, double width,
                                          double height) override {
        return inner.native_baseline(tree, widget, kind, width, height);
    }

    void set_content_size(NativeTree& tree, const WidgetRef& widget, double width,
                          double height) override {
        inner.set_content_size(tree, widget, width, height);
    }

    void apply_accessibility(NativeTree& tree, const WidgetRef& widget,
                             const AccessibilityInfo& record) override {
        inner.apply_accessibility(tree, widget, record);
    }

    // Empty for a widget whose node is not listed in script.native_accessibility; the caller sees
    // that, not a default record.
    std::optional<AccessibilityInfo> inspect_accessibility(NativeTree& tree,
                                                           const WidgetRef& widget) override {
        return inner.inspect_accessibility(tree, widget);
    }

    void focus_widget(NativeTree& tree, const WidgetRef& widget, uint64_t node,
                      bool focus) override {
        inner.focus_widget(tree, widget, node, focus);
    }

    void install_gestures(NativeTree& tree, const WidgetRef& widget, uint64_t node,
                          GestureKind kind) override {
        inner.install_gestures(tree, widget, node, kind);
    }

    qev_core::tree::Appearance is_dark(NativeTree& tree) override { return inner.is_dark(tree); }

    void set_colour_scheme(NativeTree& tree, qev_core::tree::ColourScheme scheme) override {
        inner.set_colour_scheme(tree, scheme);
    }

    // The entries come by value and are moved into the fake, so nothing here may read them after
    // the call. The hooks don't see them; a test reads the fake's menu_bar instead.
    void install_menu_bar(NativeTree& tree, qev::AnyValue entries) override {
        inner.install_menu_bar(tree, std::move(entries));
    }

    void context_menu(NativeTree& tree, const WidgetRef& widget, uint64_t node,
                      qev::AnyValue entries) override {
        inner.context_menu(tree, widget, node, std::move(entries));
    }

    // No hook runs for toolbars either: the fake keeps the last one in `toolbars` under the
    // widget's name, such as "w3".
    void install_toolbar(NativeTree& tree, const WidgetRef& widget, qev::AnyValue items) override {
        inner.install_toolbar(tree, widget, std::move(items));
    }

    // Goes past on_apply although it is an update too; the fake's toolbar_updates gathers these,
    // and not just the last one.
    void update_toolbar_state(NativeTree& tree, const WidgetRef& widget,
                              qev::AnyValue update) override {
        inner.update_toolbar_state(tree, widget, std::move(update));
    }

    void scroll_adjust(NativeTree& tree, const WidgetRef& widget, Rect rect,
                       bool animate) override {
        inner.scroll_adjust(tree, widget, rect, animate);
    }

    void set_canvas_drawing(NativeTree& tree, const WidgetRef& widget, qev::AnyValue commands,
                            double width, double height) override {
        inner.set_canvas_drawing(tree, widget, std::move(commands), width, height);
    }

    void fade(NativeTree& tree, const WidgetRef& widget, std::optional<AnimationSetting> animation,
              double opacity) override {
        inner.fade(tree, widget, animation, opacity);
    }

    void animate_move(NativeTree& tree, const WidgetRef& widget, const ChildTransform& target,
                      std::optional<AnimationSetting> animation, double width,
                      double height) override {
        inner.animate_move(tree, widget, target, animation, width, height);
    }

    // The fake may answer with a rebuilt widget, so the result has to reach the caller. A rebuild
    // inside the fake does not come back through this object, so on_build is not called for it.
    std::optional<WidgetRef> set_selectable(NativeTree& tree, const WidgetRef& widget,
                                            bool on) override {
        return inner.set_selectable(tree, widget, on);
    }

    void set_cursor(NativeTree& tree, const WidgetRef& widget, const Cursor& cursor) override {
        inner.set_cursor(tree, widget, cursor);
    }

    bool toggle_sidebar(NativeTree& tree, const WidgetRef& widget) override {
        return inner.toggle_sidebar(tree, widget);
    }

    // The settings are only borrowed, unlike the values that other calls hand over, so they are
    // passed on without a move.
    WindowSetup setup_window(NativeTree& tree, uint64_t node, const qev::AnyValue& settings,
                             bool fixed_size) override {
        return inner.setup_window(tree, node, settings, fixed_size);
    }

    void close_window(NativeTree& tree, const WidgetRef& widget) override {
        inner.close_window(tree, widget);
    }

    void present_window(NativeTree& tree, const WidgetRef& widget) override {
        inner.present_window(tree, widget);
    }

    void resize_window(NativeTree& tree, const WidgetRef& widget, double width,
                       double height) override {
        inner.resize_window(tree, widget, width, height);
    }
    void set_window_title(NativeTree& tree, const WidgetRef& widget,
                          const std::string& title) override {
        inner.set_window_title(tree, widget, title);
    }

    // The fake's answer is returned, not `widget` itself, so the caller gets the reference that
    // the fake chose to give.
    WidgetRef ref_sink(NativeTree& tree, const WidgetRef& widget) override {
        return inner.ref_sink(tree, widget);
    }

    SnapshotResult snapshot_window_png(NativeTree& tree) override {
        return inner.snapshot_window_png(tree);
    }

    SnapshotResult snapshot_root_png(NativeTree& tree) override {
        return inner.snapshot_root_png(tree);
    }

    SnapshotResult snapshot_widget_png(NativeTree& tree, const WidgetRef& widget) override {
        return inner.snapshot_widget_png(tree, widget);
    }

    // Moving the bytes hands their buffer to the fake without a second copy of the pixels.
    void texture_pixels(NativeTree& tree, uint64_t request, uint64_t image_key,
                        std::vector<uint8_t> bytes) override {
        inner.texture_pixels(tree, request, image_key, std::move(bytes));
    }

    void encode_image(NativeTree& tree, uint64_t request, uint64_t image_key,
                      const EncodeRequest& how) override {
        inner.encode_image(tree, request, image_key, how);
    }

    qev::AnyValue widget_record(NativeTree& tree, uint64_t image_key) override {
        return inner.widget_record(tree, image_key);
    }

    void forget_widget(NativeTree& tree, uint64_t image_key) override {
        inner.forget_widget(tree, image_key);
    }

    std::vector<uint8_t> phase_list(NativeTree& tree) override { return inner.phase_list(tree); }

    std::vector<FontFamily> font_families(NativeTree& tree) override {
        return inner.font_families(tree);
    }

    TextMetrics measure_text(NativeTree& tree, const std::string& text, const FontSpec& font,
                             double size_points) override {
        return inner.measure_text(tree, text, font, size_points);
    }

    bool request_frame(NativeTree& tree) override { return inner.request_frame(tree); }

    // The id is passed on as it came, like the request and node ids of the other calls, so ids in
    // the fake's log match those the caller used.
    void complete_pending(NativeTree& tree, uint64_t id) override {
        inner.complete_pending(tree, id);
    }

    void alert(NativeTree& tree, uint64_t request, qev::AnyValue present_request) override {
        inner.alert(tree, request, std::move(present_request));
    }

    void open_uri(NativeTree& tree, const std::string& uri) override { inner.open_uri(tree, uri); }

    void add_drag_source(NativeTree& tree, const WidgetRef& widget,
                         qev::AnyValue payload_provider) override {
        inner.add_drag_source(tree, widget, std::move(payload_provider));
    }

    void add_drop_target(NativeTree& tree, const WidgetRef& widget,
                         qev::AnyValue drop_settings) override {
        inner.add_drop_target(tree, widget, std::move(drop_settings));
    }

    void secondary_press_menu(NativeTree& tree, const WidgetRef& widget, uint64_t node,
                              qev::AnyValue menu_provider) override {
        inner.secondary_press_menu(tree, widget, node, std::move(menu_provider));
    }

    // Moving the shared_ptr gives this call's share of the model to the fake, so this object never
    // keeps the model alive.
    void set_list_rows(NativeTree& tree, const WidgetRef& widget,
                       std::shared_ptr<const ListModelWrapper> wrapper) override {
        inner.set_list_rows(tree, widget, std::move(wrapper));
    }

    // The same hand-over as for list rows; the model is const, so it can't be changed through this
    // pointer on the way.
    void set_tree_rows(NativeTree& tree, const WidgetRef& widget,
                       std::shared_ptr<const OutlineModelWrapper> wrapper) override {
        inner.set_tree_rows(tree, widget, std::move(wrapper));
    }
};

}  // namespace forwarding

using forwarding::ForwardingToolkit;

}  // namespace qev_test
