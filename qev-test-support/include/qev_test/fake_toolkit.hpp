// FakeToolkit: a recording toolkit for core and piece tests without a display.
//
// Every call of the toolkit interface is appended to `log()` as one line,
// "name(arg, arg, ...)", with widgets named w1, w2, ... in creation order and
// node ids as 0x-prefixed 64-bit words. Fake widgets keep a reference count
// and a child list that follows attach_child/detach_child, so tests can check
// the realised structure and that every reference was released.
//
// A script answers queries (dark state, sizes, baselines, frame state,
// snapshots, window set-up, rebuilt widgets), and `during` runs test code
// inside a named call, for example to post node events from inside a native
// tree operation.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qev_core/menu/menu_entry.hpp"
#include "qev_core/toolbar/toolbar_item.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/toolkit.hpp"

namespace qev_test {

struct FakeWidget {
    int id = 0;
    std::string kind;
    uint64_t node = 0;
    int refs = 0;
    FakeWidget* parent = nullptr;
    std::vector<FakeWidget*> children;
    std::string name() const;
};

// What the fake answers; tests change these before or between calls.
struct FakeScript {
    qev_core::tree::Appearance dark = qev_core::tree::Appearance::Light;
    // Kinds built without a widget (for example the layout kind).
    std::set<std::string> kinds_without_widget{std::string(qev_spec::kLayoutKind)};
    qev_core::Size measured{10, 10};
    std::optional<double> baseline;
    bool frame_settled = true;
    bool toggle_sidebar = false;
    bool rebuild_on_selectable = false;
    qev_core::tree::OpenWindowOutcome window_outcome = qev_core::tree::OpenWindowOutcome::Created;
    std::vector<uint8_t> phases{0, 0, 5, 4};
    std::vector<qev_core::tree::FontFamily> fonts;
    qev_core::tree::TextMetrics text_metrics;
    // What the widgets of these nodes (by packed node id) report of their own
    // accessibility when the audit inspects them; other widgets are not
    // inspected.
    std::map<uint64_t, qev_core::tree::AccessibilityInfo> native_accessibility;
};

class FakeToolkit final : public qev_core::tree::Toolkit {
  public:
    using NativeTree = qev_core::tree::NativeTree;
    using WidgetRef = qev_core::tree::WidgetRef;

    FakeToolkit();
    ~FakeToolkit() override;

    // A tree whose first root's content widget is a fake "window" widget of
    // the given size; `toolkit` points at the fake the tree owns.
    struct Made {
        std::unique_ptr<NativeTree> tree;
        FakeToolkit* toolkit = nullptr;
    };
    static Made make_tree(double width = 480, double height = 640,
                          qev_core::LayoutHandle root_layout = nullptr,
                          std::unique_ptr<qev_core::tree::TreePasses> passes = nullptr);
    // Makes such a tree and installs it on this thread (replacing any other);
    // answers the fake, which lives as long as the installed tree.
    static FakeToolkit& install_tree(double width = 480, double height = 640,
                                     qev_core::LayoutHandle root_layout = nullptr,
                                     std::unique_ptr<qev_core::tree::TreePasses> passes = nullptr);

    FakeScript script;
    // What the menu and toolbar calls were given: the last menu bar, each
    // widget's last toolbar (by widget name) and every in-place update.
    std::optional<std::vector<qev_core::menu::MenuEntry>> menu_bar;
    std::map<std::string, std::vector<qev_core::toolbar::NativeToolbarItem>> toolbars;
    std::vector<qev_core::toolbar::ToolbarUpdate> toolbar_updates;

    std::vector<std::string>& log() { return log_; }
    // The calls whose line starts with `name(`.
    std::vector<std::string> calls(const std::string& name) const;
    void clear_log() { log_.clear(); }

    // Runs `action` every time the named call is made, before it is recorded.
    void during(const std::string& call, std::function<void()> action);
    // Posts the event through the core when the named call is made.
    void post_during(const std::string& call, uint64_t target, qev_core::tree::NodeEvent event);

    // A new fake widget owned by the caller (one reference).
    WidgetRef new_widget(const std::string& kind, uint64_t node = 0);
    FakeWidget* widget(const WidgetRef& ref) const;
    FakeWidget* widget_by_id(int id) const;
    const std::vector<std::unique_ptr<FakeWidget>>& widgets() const { return widgets_; }
    // Widgets whose reference count is above zero.
    std::vector<std::string> live_widgets() const;
    std::string names_of_children(const FakeWidget& w) const;

    // Toolkit interface.
    std::optional<WidgetRef> build_widget(NativeTree&, qev_spec::NodeKind kind, qev::AnyRef props,
                                          uint64_t node) override;
    void apply_props(NativeTree&, const WidgetRef&, qev_spec::NodeKind kind, qev::AnyRef update,
                     std::optional<qev_core::tree::AnimationSetting>) override;
    void attach_child(NativeTree&, const WidgetRef& container, const WidgetRef& child,
                      std::size_t index) override;
    void detach_child(NativeTree&, const WidgetRef& container, const WidgetRef& child) override;
    void move_child(NativeTree&, const WidgetRef&, qev_core::Rect,
                    std::optional<qev_core::tree::AnimationSetting>) override;
    void call_named_hook(NativeTree&, std::string_view kind, const WidgetRef&) override;
    void release_widget(NativeTree&, const WidgetRef&) override;
    qev_core::Size measure_label(NativeTree&, const WidgetRef&, qev_spec::NodeKind kind,
                                 qev_core::ProposedSize) override;
    std::optional<double> native_baseline(NativeTree&, const WidgetRef&, qev_spec::NodeKind kind,
                                          double, double) override;
    void set_content_size(NativeTree&, const WidgetRef&, double, double) override;
    void apply_accessibility(NativeTree&, const WidgetRef&,
                             const qev_core::tree::AccessibilityInfo&) override;
    std::optional<qev_core::tree::AccessibilityInfo> inspect_accessibility(
        NativeTree&, const WidgetRef&) override;
    void focus_widget(NativeTree&, const WidgetRef&, uint64_t node, bool focus) override;
    void install_gestures(NativeTree&, const WidgetRef&, uint64_t node,
                          qev_core::tree::GestureKind) override;
    qev_core::tree::Appearance is_dark(NativeTree&) override;
    void set_colour_scheme(NativeTree&, qev_core::tree::ColourScheme) override;
    void install_menu_bar(NativeTree&, qev::AnyValue) override;
    void context_menu(NativeTree&, const WidgetRef&, uint64_t node, qev::AnyValue) override;
    void install_toolbar(NativeTree&, const WidgetRef&, qev::AnyValue) override;
    void update_toolbar_state(NativeTree&, const WidgetRef&, qev::AnyValue) override;
    void scroll_adjust(NativeTree&, const WidgetRef&, qev_core::Rect, bool) override;
    void set_canvas_drawing(NativeTree&, const WidgetRef&, qev::AnyValue, double, double) override;
    void fade(NativeTree&, const WidgetRef&, std::optional<qev_core::tree::AnimationSetting>,
              double) override;
    void animate_move(NativeTree&, const WidgetRef&, const qev_core::tree::ChildTransform&,
                      std::optional<qev_core::tree::AnimationSetting>, double, double) override;
    std::optional<WidgetRef> set_selectable(NativeTree&, const WidgetRef&, bool) override;
    void set_cursor(NativeTree&, const WidgetRef&, const qev_core::tree::Cursor&) override;
    bool toggle_sidebar(NativeTree&, const WidgetRef&) override;
    qev_core::tree::WindowSetup setup_window(NativeTree&, uint64_t node, const qev::AnyValue&,
                                             bool) override;
    void close_window(NativeTree&, const WidgetRef&) override;
    void present_window(NativeTree&, const WidgetRef&) override;
    void set_window_title(NativeTree&, const WidgetRef&, const std::string&) override;
    void resize_window(NativeTree&, const WidgetRef&, double width, double height) override;
    WidgetRef ref_sink(NativeTree&, const WidgetRef&) override;
    qev_core::tree::SnapshotResult snapshot_window_png(NativeTree&) override;
    qev_core::tree::SnapshotResult snapshot_root_png(NativeTree&) override;
    qev_core::tree::SnapshotResult snapshot_widget_png(NativeTree&, const WidgetRef&) override;
    void texture_pixels(NativeTree&, uint64_t, uint64_t, std::vector<uint8_t>) override;
    void encode_image(NativeTree&, uint64_t, uint64_t,
                      const qev_core::tree::EncodeRequest&) override;
    qev::AnyValue widget_record(NativeTree&, uint64_t) override;
    void forget_widget(NativeTree&, uint64_t) override;
    std::vector<uint8_t> phase_list(NativeTree&) override;
    std::vector<qev_core::tree::FontFamily> font_families(NativeTree&) override;
    qev_core::tree::TextMetrics measure_text(NativeTree&, const std::string&,
                                             const qev_core::tree::FontSpec&, double) override;
    bool request_frame(NativeTree&) override;
    void complete_pending(NativeTree&, uint64_t) override;
    void alert(NativeTree&, uint64_t, qev::AnyValue) override;
    void open_uri(NativeTree&, const std::string&) override;
    void add_drag_source(NativeTree&, const WidgetRef&, qev::AnyValue) override;
    void add_drop_target(NativeTree&, const WidgetRef&, qev::AnyValue) override;
    void secondary_press_menu(NativeTree&, const WidgetRef&, uint64_t, qev::AnyValue) override;
    void set_list_rows(NativeTree&, const WidgetRef&,
                       std::shared_ptr<const qev_core::ListModelWrapper>) override;
    void set_tree_rows(NativeTree&, const WidgetRef&,
                       std::shared_ptr<const qev_core::OutlineModelWrapper>) override;

    // The text a fake call records for a widget ("w3", or "none").
    std::string name(const WidgetRef& ref) const;

  private:
    void record(const std::string& call, const std::string& args);

    std::vector<std::string> log_;
    std::map<std::string, std::vector<std::function<void()>>> during_;
    std::vector<std::unique_ptr<FakeWidget>> widgets_;
};

// "0x" followed by 16 hexadecimal digits.
std::string hex_word(uint64_t word);

}  // namespace qev_test
