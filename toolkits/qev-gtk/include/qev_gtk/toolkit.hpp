// GtkToolkit: the GTK implementation of the core's toolkit interface.
//
// The native tree calls it while the tree is borrowed; it reaches the
// backend record it was made with and the per-thread backend state, and
// reports back only by emitting node events, never by calling the tree.
// Operations whose widgets this backend does not build yet answer the
// neutral value the interface names (none, empty, false).
#pragma once

#include "qev_core/tree/toolkit.hpp"
#include "qev_gtk/backend_record.hpp"

namespace qev_gtk {

// Turns the core's widget operations into GTK work, with the native tree passed into each
// operation rather than kept here. A widget's path starts in `build_widget`, whose reference the
// later attach, move, update and detach calls take, and ends in `release_widget`; image operations
// name their subject by a numeric key instead. Kind-specific data arrives type-erased, so the kind
// or the operation decides which concrete type to read from it. The object itself holds nothing
// but the record handle, so whatever must survive between two calls lives in the record or in the
// per-thread tables, and calls must come from the thread that owns those tables.
class GtkToolkit final : public qev_core::tree::Toolkit {
  public:
    using NativeTree = qev_core::tree::NativeTree;
    using WidgetRef = qev_core::tree::WidgetRef;
    using Rect = qev_core::Rect;

    // Explicit, so that a bare handle never turns into a toolkit by conversion. The handle must
    // refer to a record, because `record()` dereferences it without a check.
    explicit GtkToolkit(BackendHandle record);
    BackendRecord& record() noexcept { return *record_; }
    // Answers a reference to the member, valid only as long as this toolkit; a callback that may
    // run later needs its own copy of the handle.
    const BackendHandle& handle() const noexcept { return record_; }

    // The payload type has to match the kind exactly, since a record with the same fields but
    // another type is not accepted. The navigation kind is the exception with two accepted types,
    // `NavProps` and `SplitProps`, so its payload type also selects the form.
    std::optional<WidgetRef> build_widget(NativeTree& tree, qev_spec::NodeKind kind,
                                          qev::AnyRef props, uint64_t node) override;
    // Setting a GTK property can emit a change signal at once, inside this call. Writing only
    // values that differ, and keeping the backend's own writes out of the event path, stops an
    // update from coming back as user input.
    void apply_props(NativeTree& tree, const WidgetRef& widget, qev_spec::NodeKind kind,
                     qev::AnyRef update,
                     std::optional<qev_core::tree::AnimationSetting> animation) override;
    void attach_child(NativeTree& tree, const WidgetRef& container, const WidgetRef& child,
                      std::size_t index) override;
    // Unparenting drops the reference GTK's container held. The child outlives that because the
    // core's `WidgetRef` holds one of its own, so a detached widget can be attached again until it
    // is released.
    void detach_child(NativeTree& tree, const WidgetRef& container,
                      const WidgetRef& child) override;
    // The frame matters to positioned cells, which place a child where it was recorded; a filling
    // cell gives its child the cell's own size instead.
    void move_child(NativeTree& tree, const WidgetRef& widget, Rect frame,
                    std::optional<qev_core::tree::AnimationSetting> animation) override;
    void call_named_hook(NativeTree& tree, std::string_view kind, const WidgetRef& widget) override;
    // Side-table entries own references, so one left behind here would keep the widget alive after
    // the tree has let it go. `ObjectStates` values kept for the widget go at this point too, even
    // if GTK still holds the object.
    void release_widget(NativeTree& tree, const WidgetRef& widget) override;
    qev_core::Size measure_label(NativeTree& tree, const WidgetRef& widget, qev_spec::NodeKind kind,
                                 qev_core::ProposedSize proposal) override;
    // An empty result means there is no native baseline to report, which differs from a baseline
    // of 0.0. The baseline is asked for at a given width and height, as wrapping can change with
    // the width.
    std::optional<double> native_baseline(NativeTree& tree, const WidgetRef& widget,
                                          qev_spec::NodeKind kind, double width,
                                          double height) override;
    void set_content_size(NativeTree& tree, const WidgetRef& widget, double width,
                          double height) override;

    void apply_accessibility(NativeTree& tree, const WidgetRef& widget,
                             const qev_core::tree::AccessibilityInfo& record) override;
    void focus_widget(NativeTree& tree, const WidgetRef& widget, uint64_t node,
                      bool focus) override;
    void install_gestures(NativeTree& tree, const WidgetRef& widget, uint64_t node,
                          qev_core::tree::GestureKind kind) override;
    qev_core::tree::Appearance is_dark(NativeTree& tree) override;
    void set_colour_scheme(NativeTree& tree, qev_core::tree::ColourScheme scheme) override;
    void install_menu_bar(NativeTree& tree, qev::AnyValue entries) override;
    void context_menu(NativeTree& tree, const WidgetRef& widget, uint64_t node,
                      qev::AnyValue entries) override;
    void install_toolbar(NativeTree& tree, const WidgetRef& widget, qev::AnyValue items) override;
    void update_toolbar_state(NativeTree& tree, const WidgetRef& widget,
                              qev::AnyValue update) override;
    void scroll_adjust(NativeTree& tree, const WidgetRef& widget, Rect rect, bool animate) override;
    void set_canvas_drawing(NativeTree& tree, const WidgetRef& widget, qev::AnyValue commands,
                            double width, double height) override;
    void fade(NativeTree& tree, const WidgetRef& widget,
              std::optional<qev_core::tree::AnimationSetting> animation, double opacity) override;
    void animate_move(NativeTree& tree, const WidgetRef& widget,
                      const qev_core::tree::ChildTransform& target,
                      std::optional<qev_core::tree::AnimationSetting> animation, double width,
                      double height) override;
    std::optional<WidgetRef> set_selectable(NativeTree& tree, const WidgetRef& widget,
                                            bool on) override;
    void set_cursor(NativeTree& tree, const WidgetRef& widget,
                    const qev_core::tree::Cursor& cursor) override;
    bool toggle_sidebar(NativeTree& tree, const WidgetRef& widget) override;

    qev_core::tree::WindowSetup setup_window(NativeTree& tree, uint64_t node,
                                             const qev::AnyValue& settings,
                                             bool fixed_size) override;
    void close_window(NativeTree& tree, const WidgetRef& widget) override;
    void present_window(NativeTree& tree, const WidgetRef& widget) override;
    void resize_window(NativeTree& tree, const WidgetRef& widget, double width,
                       double height) override;
    void set_window_title(NativeTree& tree, const WidgetRef& widget,
                          const std::string& title) override;
    // A newly made GtkWidget usually carries a floating reference, which the first container to
    // take it would claim as its own. Sinking turns it into a reference the caller owns; on an
    // object that is no longer floating it adds a new one.
    WidgetRef ref_sink(NativeTree& tree, const WidgetRef& widget) override;

    qev_core::tree::SnapshotResult snapshot_window_png(NativeTree& tree) override;
    qev_core::tree::SnapshotResult snapshot_root_png(NativeTree& tree) override;
    qev_core::tree::SnapshotResult snapshot_widget_png(NativeTree& tree,
                                                       const WidgetRef& widget) override;
    // `request` and `image_key` are separate numbers, so two requests about one image can still be
    // told apart. The bytes are taken by value and can be moved onward without another copy.
    void texture_pixels(NativeTree& tree, uint64_t request, uint64_t image_key,
                        std::vector<uint8_t> bytes) override;
    void encode_image(NativeTree& tree, uint64_t request, uint64_t image_key,
                      const qev_core::tree::EncodeRequest& how) override;
    qev::AnyValue widget_record(NativeTree& tree, uint64_t image_key) override;
    void forget_widget(NativeTree& tree, uint64_t image_key) override;
    std::vector<uint8_t> phase_list(NativeTree& tree) override;
    std::vector<qev_core::tree::FontFamily> font_families(NativeTree& tree) override;
    // Sizes are in points, whereas Pango counts 1024 units to the point: 12.5 points are 12800
    // units. Mixing the two up gives text wrong by that factor.
    qev_core::tree::TextMetrics measure_text(NativeTree& tree, const std::string& text,
                                             const qev_core::tree::FontSpec& font,
                                             double size_points) override;
    bool request_frame(NativeTree& tree) override;

    void complete_pending(NativeTree& tree, uint64_t id) override;
    void alert(NativeTree& tree, uint64_t request, qev::AnyValue present_request) override;
    void open_uri(NativeTree& tree, const std::string& uri) override;

    void add_drag_source(NativeTree& tree, const WidgetRef& widget,
                         qev::AnyValue payload_provider) override;
    void add_drop_target(NativeTree& tree, const WidgetRef& widget,
                         qev::AnyValue drop_settings) override;
    void secondary_press_menu(NativeTree& tree, const WidgetRef& widget, uint64_t node,
                              qev::AnyValue menu_provider) override;

    // The model is shared and read-only here. GTK asks for rows while it scrolls and lays out,
    // long after this call has returned, so whatever serves those rows must keep its own
    // `shared_ptr` to the wrapper.
    void set_list_rows(NativeTree& tree, const WidgetRef& widget,
                       std::shared_ptr<const qev_core::ListModelWrapper> wrapper) override;
    void set_tree_rows(NativeTree& tree, const WidgetRef& widget,
                       std::shared_ptr<const qev_core::OutlineModelWrapper> wrapper) override;

  private:
    BackendHandle record_;
};

}  // namespace qev_gtk
