// The recording fake toolkit.
#include "qev_test/fake_toolkit.hpp"

#include <fmt/format.h>

#include "qev/panic.hpp"
#include "qev_core/frame/core_passes.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"

namespace qev_test {
namespace {

// Counting only: reaching zero frees nothing, because the toolkit's `widgets_` owns the objects. A
// test can therefore still inspect a released widget, and live_widgets reads the count to tell
// which are still held.
void fake_retain(void* object) noexcept {
    ++static_cast<FakeWidget*>(object)->refs;
}
void fake_release(void* object) noexcept {
    --static_cast<FakeWidget*>(object)->refs;
}
constexpr qev_spec::WidgetRefOps kFakeOps{&fake_retain, &fake_release};

// The log shows the setting's tag alone, so two settings with the same tag look alike in it.
std::string opt_anim(const std::optional<qev_core::tree::AnimationSetting>& a) {
    return a ? fmt::format("anim={}", a->tag) : "anim=none";
}
std::string num(double v) {
    return fmt::format("{}", v);
}

}  // namespace

std::string FakeWidget::name() const {
    return fmt::format("w{}", id);
}

// Zero-padded to 16 digits, so node ids have one width in the log: 26 becomes 0x000000000000001a.
std::string hex_word(uint64_t word) {
    return fmt::format("0x{:016x}", word);
}

FakeToolkit::FakeToolkit() = default;
FakeToolkit::~FakeToolkit() = default;

// Builds a tree around a new fake. The raw pointer is taken before ownership moves into the tree,
// so `made.toolkit` is valid only as long as that tree lives. The window content is the first
// widget made and is therefore w1; it is created directly, without a line in the log.
FakeToolkit::Made FakeToolkit::make_tree(double width, double height,
                                         qev_core::LayoutHandle root_layout,
                                         std::unique_ptr<qev_core::tree::TreePasses> passes) {
    auto fake = std::make_unique<FakeToolkit>();
    FakeToolkit* raw = fake.get();
    WidgetRef content = raw->new_widget("window");
    qev_core::tree::FirstRoot root{std::move(content), width, height, std::move(root_layout), {}};
    Made made;
    // The core's own passes unless the test brings others, so that trees in
    // tests lay out and report as the running framework's do.
    if (!passes) passes = std::make_unique<qev_core::frame::CorePasses>();
    made.tree = std::make_unique<NativeTree>(std::move(fake), std::move(root), std::move(passes));
    made.toolkit = raw;
    return made;
}

// The reference is taken before `made.tree` is moved away. It points into the installed tree, so
// it must not be used after that tree is gone.
FakeToolkit& FakeToolkit::install_tree(double width, double height,
                                       qev_core::LayoutHandle root_layout,
                                       std::unique_ptr<qev_core::tree::TreePasses> passes) {
    Made made = make_tree(width, height, std::move(root_layout), std::move(passes));
    FakeToolkit& fake = *made.toolkit;
    qev_core::tree::install_tree(std::move(made.tree));
    return fake;
}

// The opening parenthesis in the prefix makes the match exact: asking for "is" does not find
// "is_dark()". Lines come back in the order they were logged.
std::vector<std::string> FakeToolkit::calls(const std::string& name) const {
    std::vector<std::string> out;
    const std::string prefix = name + "(";
    for (const std::string& line : log_) {
        if (line.starts_with(prefix)) out.push_back(line);
    }
    return out;
}

// Actions add up under one call name and are not used up: each recorded call of that name runs
// them again, in the order they were added.
void FakeToolkit::during(const std::string& call, std::function<void()> action) {
    during_[call].push_back(std::move(action));
}

// Target and event are captured by value, so the caller's copies may go before the call happens.
// The event is posted again on each such call.
void FakeToolkit::post_during(const std::string& call, uint64_t target,
                              qev_core::tree::NodeEvent event) {
    during(call, [target, event] { qev_core::tree::post_event(target, event); });
}

// Ids count from 1 in order of creation, and widget_by_id relies on the widget with id n sitting
// at index n - 1. Each object has its own allocation, so the raw pointers in references, parents
// and child lists survive growth of the vector. The count starts at 1 for the reference handed to
// `adopt`.
FakeToolkit::WidgetRef FakeToolkit::new_widget(const std::string& kind, uint64_t node) {
    auto w = std::make_unique<FakeWidget>();
    w->id = static_cast<int>(widgets_.size()) + 1;
    w->kind = kind;
    w->node = node;
    w->refs = 1;
    FakeWidget* raw = w.get();
    widgets_.push_back(std::move(w));
    return WidgetRef::adopt(raw, &kFakeOps);
}

// The cast is unchecked, so the reference must come from a fake toolkit's new_widget.
FakeWidget* FakeToolkit::widget(const WidgetRef& ref) const {
    return static_cast<FakeWidget*>(ref.get());
}

// An id outside 1 to the number of widgets made gives null. A widget whose count has dropped to
// zero is still found.
FakeWidget* FakeToolkit::widget_by_id(int id) const {
    if (id < 1 || static_cast<size_t>(id) > widgets_.size()) return nullptr;
    return widgets_[static_cast<size_t>(id) - 1].get();
}

std::vector<std::string> FakeToolkit::live_widgets() const {
    std::vector<std::string> out;
    for (const auto& w : widgets_) {
        if (w->refs > 0) out.push_back(w->name());
    }
    return out;
}

// Follows the child order that attach_child keeps, for example "w3,w2", and is empty for a widget
// without children.
std::string FakeToolkit::names_of_children(const FakeWidget& w) const {
    std::string out;
    for (const FakeWidget* c : w.children) {
        if (!out.empty()) out += ",";
        out += c->name();
    }
    return out;
}

std::string FakeToolkit::name(const WidgetRef& ref) const {
    return ref ? widget(ref)->name() : "none";
}

// The common entry of the toolkit calls below. Actions run before the line is appended, so calls
// they cause stand earlier in the log than the call that set them off. Callers record before
// changing their own state, so an action sees the widgets as they were before the call.
void FakeToolkit::record(const std::string& call, const std::string& args) {
    if (auto it = during_.find(call); it != during_.end()) {
        // A copy, because an action may itself call `during` for this name and grow the list being
        // walked. An action added that way first runs at the next such call.
        std::vector<std::function<void()>> actions = it->second;
        for (auto& a : actions) a();
    }
    log_.push_back(call + "(" + args + ")");
}

std::optional<FakeToolkit::WidgetRef> FakeToolkit::build_widget(NativeTree&,
                                                                qev_spec::NodeKind kind,
                                                                qev::AnyRef, uint64_t node) {
    record("build_widget", fmt::format("{}, {}", kind.name, hex_word(node)));
    // A kind scripted to have no widget is still logged but uses up no id, so the numbering of
    // later widgets does not shift.
    if (script.kinds_without_widget.contains(std::string(kind.name))) return std::nullopt;
    return new_widget(std::string(kind.name), node);
}

// The properties themselves are not logged; a test sees only that they were applied, to which
// widget and with what animation.
void FakeToolkit::apply_props(NativeTree&, const WidgetRef& w, qev_spec::NodeKind kind, qev::AnyRef,
                              std::optional<qev_core::tree::AnimationSetting> a) {
    record("apply_props", fmt::format("{}, {}, {}", name(w), kind.name, opt_anim(a)));
}

void FakeToolkit::attach_child(NativeTree&, const WidgetRef& container, const WidgetRef& child,
                               std::size_t index) {
    record("attach_child", fmt::format("{}, {}, {}", name(container), name(child), index));
    FakeWidget* c = widget(child);
    FakeWidget* p = widget(container);
    // Removal comes first, so a widget has one parent at a time and a move within the same parent
    // leaves no duplicate.
    if (c->parent != nullptr) std::erase(c->parent->children, c);
    // The index counts after that removal and is clamped to the end. With children w2, w3, w4,
    // attaching w2 at 3 leaves two, so it goes in at 2 and gives w3, w4, w2. The log keeps the
    // requested 3.
    const size_t at = std::min(index, p->children.size());
    p->children.insert(p->children.begin() + static_cast<std::ptrdiff_t>(at), c);
    c->parent = p;
}

void FakeToolkit::detach_child(NativeTree&, const WidgetRef& container, const WidgetRef& child) {
    record("detach_child", fmt::format("{}, {}", name(container), name(child)));
    FakeWidget* c = widget(child);
    FakeWidget* p = widget(container);
    // Detaching from a container that is not the current parent changes nothing but the log, so a
    // child already attached elsewhere keeps its place.
    if (c->parent == p) {
        std::erase(p->children, c);
        c->parent = nullptr;
    }
}

// The rectangle is not kept on the widget; tests read placement from the log as x, y, width,
// height.
void FakeToolkit::move_child(NativeTree&, const WidgetRef& w, qev_core::Rect r,
                             std::optional<qev_core::tree::AnimationSetting> a) {
    record("move_child", fmt::format("{}, {}, {}, {}, {}, {}", name(w), num(r.x), num(r.y),
                                     num(r.width), num(r.height), opt_anim(a)));
}

void FakeToolkit::call_named_hook(NativeTree&, std::string_view kind, const WidgetRef& w) {
    record("call_named_hook", fmt::format("{}, {}", kind, name(w)));
}

// Unlinks the widget from its parent but leaves its count alone: it stays in live_widgets until
// the last reference is dropped. Its own children keep their links to it.
void FakeToolkit::release_widget(NativeTree&, const WidgetRef& w) {
    record("release_widget", name(w));
    FakeWidget* fw = widget(w);
    if (fw->parent != nullptr) {
        std::erase(fw->parent->children, fw);
        fw->parent = nullptr;
    }
}

// The scripted size is returned whatever the label or the proposed size, and the proposal is not
// logged.
qev_core::Size FakeToolkit::measure_label(NativeTree&, const WidgetRef& w, qev_spec::NodeKind kind,
                                          qev_core::ProposedSize) {
    record("measure_label", fmt::format("{}, {}", name(w), kind.name));
    return script.measured;
}

std::optional<double> FakeToolkit::native_baseline(NativeTree&, const WidgetRef& w,
                                                   qev_spec::NodeKind kind, double width,
                                                   double height) {
    record("native_baseline",
           fmt::format("{}, {}, {}, {}", name(w), kind.name, num(width), num(height)));
    return script.baseline;
}

void FakeToolkit::set_content_size(NativeTree&, const WidgetRef& w, double width, double height) {
    record("set_content_size", fmt::format("{}, {}, {}", name(w), num(width), num(height)));
}

// An absent label or identifier is logged as "-".
void FakeToolkit::apply_accessibility(NativeTree&, const WidgetRef& w,
                                      const qev_core::tree::AccessibilityInfo& a) {
    record("apply_accessibility", fmt::format("{}, label={}, identifier={}", name(w),
                                              a.label.value_or("-"), a.identifier.value_or("-")));
}

std::optional<qev_core::tree::AccessibilityInfo> FakeToolkit::inspect_accessibility(
    NativeTree&, const WidgetRef& w) {
    record("inspect_accessibility", name(w));
    const FakeWidget* fw = widget(w);
    if (fw == nullptr) return std::nullopt;
    // The script is keyed by node id, not by widget, so a test can set it up before the widget
    // exists. A node without an entry reports nothing.
    const auto found = script.native_accessibility.find(fw->node);
    if (found == script.native_accessibility.end()) return std::nullopt;
    return found->second;
}

void FakeToolkit::focus_widget(NativeTree&, const WidgetRef& w, uint64_t node, bool focus) {
    record("focus_widget", fmt::format("{}, {}, {}", name(w), hex_word(node), focus));
}

void FakeToolkit::install_gestures(NativeTree&, const WidgetRef& w, uint64_t node,
                                   qev_core::tree::GestureKind kind) {
    record("install_gestures", fmt::format("{}, {}, {}", name(w), hex_word(node),
                                           qev_core::tree::gesture_kind_name(kind)));
}

qev_core::tree::Appearance FakeToolkit::is_dark(NativeTree&) {
    record("is_dark", "");
    return script.dark;
}

void FakeToolkit::set_colour_scheme(NativeTree&, qev_core::tree::ColourScheme scheme) {
    record("set_colour_scheme", std::to_string(static_cast<int>(scheme)));
}

void FakeToolkit::install_menu_bar(NativeTree&, qev::AnyValue entries) {
    record("install_menu_bar", entries.has_value() ? "entries" : "none");
    // Only a list of menu entries replaces `menu_bar`. An empty value is logged as "none" and
    // leaves the previous list in place.
    if (const auto* list = entries.get_if<std::vector<qev_core::menu::MenuEntry>>())
        menu_bar = *list;
}

void FakeToolkit::context_menu(NativeTree&, const WidgetRef& w, uint64_t node, qev::AnyValue) {
    record("context_menu", fmt::format("{}, {}", name(w), hex_word(node)));
}

void FakeToolkit::install_toolbar(NativeTree&, const WidgetRef& w, qev::AnyValue items) {
    record("install_toolbar", name(w));
    // Kept under the widget's name, such as "w1", so a later install on the same widget replaces
    // its list.
    if (const auto* list = items.get_if<std::vector<qev_core::toolbar::NativeToolbarItem>>())
        toolbars[name(w)] = *list;
}

void FakeToolkit::update_toolbar_state(NativeTree&, const WidgetRef& w, qev::AnyValue update) {
    record("update_toolbar_state", name(w));
    // Updates are appended rather than merged, so a test can check each one and their order.
    if (const auto* value = update.get_if<qev_core::toolbar::ToolbarUpdate>())
        toolbar_updates.push_back(*value);
}

void FakeToolkit::scroll_adjust(NativeTree&, const WidgetRef& w, qev_core::Rect r, bool animate) {
    record("scroll_adjust", fmt::format("{}, {}, {}, {}, {}, {}", name(w), num(r.x), num(r.y),
                                        num(r.width), num(r.height), animate));
}

void FakeToolkit::set_canvas_drawing(NativeTree&, const WidgetRef& w, qev::AnyValue, double width,
                                     double height) {
    record("set_canvas_drawing", fmt::format("{}, {}, {}", name(w), num(width), num(height)));
}

void FakeToolkit::fade(NativeTree&, const WidgetRef& w,
                       std::optional<qev_core::tree::AnimationSetting> a, double opacity) {
    record("fade", fmt::format("{}, {}, {}", name(w), opt_anim(a), num(opacity)));
}

// Of the transform, only the translation reaches the log.
void FakeToolkit::animate_move(NativeTree&, const WidgetRef& w,
                               const qev_core::tree::ChildTransform& t,
                               std::optional<qev_core::tree::AnimationSetting> a, double width,
                               double height) {
    record("animate_move", fmt::format("{}, {}, {}, {}, {}, {}", name(w), num(t.translate_x),
                                       num(t.translate_y), opt_anim(a), num(width), num(height)));
}

// When scripted to rebuild, this returns a new widget with the same kind and node but the next id.
// It is attached to no parent and takes over no children; the old widget is left as it was.
std::optional<FakeToolkit::WidgetRef> FakeToolkit::set_selectable(NativeTree&, const WidgetRef& w,
                                                                  bool on) {
    record("set_selectable", fmt::format("{}, {}", name(w), on));
    if (!script.rebuild_on_selectable) return std::nullopt;
    return new_widget(widget(w)->kind, widget(w)->node);
}

void FakeToolkit::set_cursor(NativeTree&, const WidgetRef& w, const qev_core::tree::Cursor& c) {
    // A cursor is either a name, logged as it is, or a small number. to_string promotes the
    // uint8_t to int, so 7 is logged as the digit 7 and not as a character.
    const std::string text = std::holds_alternative<std::string>(c)
                                 ? std::get<std::string>(c)
                                 : std::to_string(std::get<uint8_t>(c));
    record("set_cursor", fmt::format("{}, {}", name(w), text));
}

bool FakeToolkit::toggle_sidebar(NativeTree&, const WidgetRef& w) {
    record("toggle_sidebar", name(w));
    return script.toggle_sidebar;
}

qev_core::tree::WindowSetup FakeToolkit::setup_window(NativeTree&, uint64_t node,
                                                      const qev::AnyValue&, bool fixed) {
    record("setup_window", fmt::format("{}, {}", hex_word(node), fixed));
    qev_core::tree::WindowSetup setup;
    setup.outcome = script.window_outcome;
    // Only a created window gets a content widget; with other scripted outcomes `content` keeps
    // its default.
    if (setup.outcome == qev_core::tree::OpenWindowOutcome::Created) {
        setup.content = new_widget("window", node);
    }
    return setup;
}

void FakeToolkit::close_window(NativeTree&, const WidgetRef& w) {
    record("close_window", name(w));
}
void FakeToolkit::present_window(NativeTree&, const WidgetRef& w) {
    record("present_window", name(w));
}
void FakeToolkit::resize_window(NativeTree&, const WidgetRef& w, double width, double height) {
    record("resize_window", fmt::format("{}, {}, {}", name(w), num(width), num(height)));
}

void FakeToolkit::set_window_title(NativeTree&, const WidgetRef& w, const std::string& title) {
    record("set_window_title", fmt::format("{}, {}", name(w), title));
}

FakeToolkit::WidgetRef FakeToolkit::ref_sink(NativeTree&, const WidgetRef& w) {
    record("ref_sink", name(w));
    return w;
}

// A fixed success with four bytes and no error: enough to follow the result's path, but not a
// picture of the tree.
qev_core::tree::SnapshotResult FakeToolkit::snapshot_window_png(NativeTree&) {
    record("snapshot_window_png", "");
    return {{0x89, 'P', 'N', 'G'}, std::nullopt};
}
// Fails on each call, which gives tests the error path without any script.
qev_core::tree::SnapshotResult FakeToolkit::snapshot_root_png(NativeTree&) {
    record("snapshot_root_png", "");
    return qev_core::tree::SnapshotResult::failure("no window root");
}
qev_core::tree::SnapshotResult FakeToolkit::snapshot_widget_png(NativeTree&, const WidgetRef& w) {
    record("snapshot_widget_png", name(w));
    return {{0x89, 'P', 'N', 'G'}, std::nullopt};
}

// Only the byte count is logged, not the pixels. Nothing here answers the request; the same holds
// for encode_image and alert, so a test that needs a reply has to supply it.
void FakeToolkit::texture_pixels(NativeTree&, uint64_t request, uint64_t key,
                                 std::vector<uint8_t> bytes) {
    record("texture_pixels", fmt::format("{}, {}, {} bytes", request, key, bytes.size()));
}
void FakeToolkit::encode_image(NativeTree&, uint64_t request, uint64_t key,
                               const qev_core::tree::EncodeRequest& how) {
    record("encode_image", fmt::format("{}, {}, format={}", request, key, how.format));
}
// Returns an empty value, as no records are kept per key.
qev::AnyValue FakeToolkit::widget_record(NativeTree&, uint64_t key) {
    record("widget_record", std::to_string(key));
    return {};
}
void FakeToolkit::forget_widget(NativeTree&, uint64_t key) {
    record("forget_widget", std::to_string(key));
}
std::vector<uint8_t> FakeToolkit::phase_list(NativeTree&) {
    record("phase_list", "");
    return script.phases;
}
std::vector<qev_core::tree::FontFamily> FakeToolkit::font_families(NativeTree&) {
    record("font_families", "");
    return script.fonts;
}
// The same scripted metrics come back for any text, font and size; the font is not logged.
qev_core::tree::TextMetrics FakeToolkit::measure_text(NativeTree&, const std::string& text,
                                                      const qev_core::tree::FontSpec&,
                                                      double size) {
    record("measure_text", fmt::format("{}, {}", text, num(size)));
    return script.text_metrics;
}
// No frame is scheduled or run here; the answer is the scripted flag.
bool FakeToolkit::request_frame(NativeTree&) {
    record("request_frame", "");
    return script.frame_settled;
}
void FakeToolkit::complete_pending(NativeTree&, uint64_t id) {
    record("complete_pending", std::to_string(id));
}
void FakeToolkit::alert(NativeTree&, uint64_t request, qev::AnyValue) {
    record("alert", std::to_string(request));
}
void FakeToolkit::open_uri(NativeTree&, const std::string& uri) {
    record("open_uri", uri);
}
void FakeToolkit::add_drag_source(NativeTree&, const WidgetRef& w, qev::AnyValue) {
    record("add_drag_source", name(w));
}
void FakeToolkit::add_drop_target(NativeTree&, const WidgetRef& w, qev::AnyValue) {
    record("add_drop_target", name(w));
}
void FakeToolkit::secondary_press_menu(NativeTree&, const WidgetRef& w, uint64_t node,
                                       qev::AnyValue) {
    record("secondary_press_menu", fmt::format("{}, {}", name(w), hex_word(node)));
}
// The model is neither read nor kept, so no row widgets appear; set_tree_rows does the same.
void FakeToolkit::set_list_rows(NativeTree&, const WidgetRef& w,
                                std::shared_ptr<const qev_core::ListModelWrapper>) {
    record("set_list_rows", name(w));
}
void FakeToolkit::set_tree_rows(NativeTree&, const WidgetRef& w,
                                std::shared_ptr<const qev_core::OutlineModelWrapper>) {
    record("set_tree_rows", name(w));
}

}  // namespace qev_test
