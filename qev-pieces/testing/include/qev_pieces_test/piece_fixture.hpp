// An installed tree over the capturing fake toolkit, a page owner to build
// under, and readers for what the pieces mounted and sent.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "qev_core/ambient/window_env.hpp"
#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/toolbar/toolbar_item.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces_test/capturing_toolkit.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_spec/piece_props.hpp"

namespace pieces_test {

using qev_reactive::OwnerKey;

// One record per widget built, in build order. The props stay empty when no reader recognised
// their type, and props_of then throws on its cast.
struct Built {
    std::string kind;
    NodeId node;
    std::any props;  // a copy for the props types the pieces use
};

// One record per update, in the order applied. The picture is "?" when no reader gave one.
struct Sent {
    std::string kind;
    std::string what;  // a short picture of the update
};

// Registers extra props and update readers (for the inputs and structure
// pieces); each answers true when it recognised the value.
using PropsReader = bool (*)(qev::AnyRef props, std::any& out);
using UpdateReader = bool (*)(qev::AnyRef update, std::string& out);

// Pictures follow each other without a gap: a bold run over 0 to 4 and then a linked run over 4 to
// 9 give "[0,4)b[4,9)->" and the link's text. The "b" stands for exactly kBoldWeight; other
// weights leave no mark.
inline std::string runs_picture(const std::vector<qev_spec::TextRun>& runs) {
    std::string out;
    for (const auto& r : runs) {
        out += fmt::format("[{},{})", r.start, r.end);
        if (r.font.weight == qev_spec::kBoldWeight) out += "b";
        if (r.font.italic) out += "i";
        if (r.link) out += "->" + *r.link;
    }
    return out;
}

inline std::string rgba_picture(const qev_pieces::Rgba& c) {
    return fmt::format("{},{},{},{}", c.red, c.green, c.blue, c.alpha);
}

// The return value says that the update's type is known, not that a picture was written. A label
// or button change with no branch here still returns true and leaves out as it was, which is "?"
// when called from the fixture.
inline bool read_leaf_update(qev::AnyRef u, std::string& out) {
    namespace t = qev_core::tree;
    if (const auto* l = u.get_if<qev_spec::LabelUpdate>()) {
        if (const auto* x = std::get_if<qev_spec::label_update::Text>(l)) out = "text=" + x->text;
        if (const auto* x = std::get_if<qev_spec::label_update::Colour>(l))
            out = "colour=" + (x->colour ? rgba_picture(*x->colour) : "none");
        if (const auto* x = std::get_if<qev_spec::label_update::Runs>(l)) {
            // The runs travel with their type erased, so they have to be asked for by exact type;
            // another type shows as "?" after the text.
            const auto* runs = x->runs.get_if<std::vector<qev_spec::TextRun>>();
            out = "runs=" + x->text + "|" + (runs ? runs_picture(*runs) : "?");
        }
        return true;
    }
    if (const auto* b = u.get_if<qev_spec::ButtonUpdate>()) {
        if (const auto* x = std::get_if<qev_spec::button_update::Label>(b))
            out = "label=" + x->text;
        if (const auto* x = std::get_if<qev_spec::button_update::Enabled>(b))
            out = fmt::format("enabled={}", x->enabled);
        if (const auto* x = std::get_if<qev_spec::button_update::Content>(b)) {
            const auto* icon = x->icon.get_if<qev_spec::ButtonIcon>();
            // An icon is pictured by name when it holds a string; an absent icon or another
            // alternative gives "?".
            std::string name = icon && std::holds_alternative<std::string>(*icon)
                                   ? std::get<std::string>(*icon)
                                   : "?";
            out = "content=" + x->label + "|" + name;
        }
        if (const auto* x = std::get_if<qev_spec::button_update::Style>(b)) {
            const auto* s = x->style.get_if<qev_spec::ButtonStyle>();
            out = "style=" + (s ? rgba_picture(s->tint) : "?");
        }
        return true;
    }
    // Any progress change other than a value is pictured as the spinner.
    if (const auto* p = u.get_if<qev_spec::ProgressUpdate>()) {
        if (const auto* x = std::get_if<qev_spec::progress_update::Value>(p))
            out = fmt::format("progress={}", x->value);
        else
            out = "progress=spinner";
        return true;
    }
    // The pointer tells whether the update is a background change at all; the optional it points
    // to tells a colour from a cleared background.
    if (const auto* c = u.get_if<std::optional<qev_pieces::Rgba>>()) {
        out = "background=" + (*c ? rgba_picture(**c) : "none");
        return true;
    }
    return false;
}

// Each return copies the props and then yields true through the comma operator. For progress just
// the inner value is kept, so props_of must be asked for that value's type and not for
// ProgressProps.
inline bool read_leaf_props(qev::AnyRef p, std::any& out) {
    if (const auto* x = p.get_if<qev_spec::LabelProps>()) return out = *x, true;
    if (const auto* x = p.get_if<qev_spec::ButtonProps>()) return out = *x, true;
    if (const auto* x = p.get_if<qev_spec::ContainerProps>()) return out = *x, true;
    if (const auto* x = p.get_if<qev_spec::ProgressProps>()) return out = x->value, true;
    return false;
}

// Installs a tree for each test and records what its toolkit is told. Tests build under root with
// page as owner, then compare built and sent with what they expect. The tree is installed
// globally, so one fixture at a time can be in use.
class PieceTest : public ::testing::Test {
  protected:
    // A derived test may supply its own tree passes; with null the tree is constructed without
    // that argument.
    explicit PieceTest(std::unique_ptr<qev_core::tree::TreePasses> passes = nullptr) {
        auto toolkit = std::make_unique<CapturingToolkit>(fake);
        // The raw pointer is for setting the hooks, since ownership of the toolkit moves into the
        // tree below.
        CapturingToolkit* capture = toolkit.get();
        // The hooks capture the fixture itself, so the tree that holds them must be gone before
        // the fixture's members are.
        capture->on_build = [this](std::string_view kind, qev::AnyRef props, uint64_t node) {
            Built b{std::string(kind), NodeId::unpack(node), {}};
            // The first reader that answers true wins. The list is looked at on each build, so a
            // derived test can add readers after this constructor has run.
            for (PropsReader r : props_readers)
                if (r(props, b.props)) break;
            built.push_back(std::move(b));
        };
        capture->on_apply = [this](std::string_view kind, qev::AnyRef update) {
            Sent s{std::string(kind), "?"};
            for (UpdateReader r : update_readers)
                if (r(update, s.what)) break;
            sent.push_back(std::move(s));
        };
        qev_core::tree::FirstRoot first{fake.new_widget("window"),
                                        480,
                                        640,
                                        std::make_shared<qev_core::layout::PassThroughLayout>(),
                                        {}};
        // The hooks are already set at this point, so widgets built from here on are recorded.
        // Root and page are taken afterwards because the root exists only once a tree is
        // installed.
        qev_core::tree::install_tree(
            passes ? std::make_unique<NativeTree>(std::move(toolkit), std::move(first),
                                                  std::move(passes))
                   : std::make_unique<NativeTree>(std::move(toolkit), std::move(first)));
        root = qev_core::tree::root_node();
        page = qev_reactive::create_child_owner();
    }
    // The order matters: disposing the page runs the pieces' cleanups while the tree is still
    // there, the root's window state goes next, and then the tree. Events are cleared last, so
    // that none left in the queue reaches the next test.
    ~PieceTest() override {
        qev_reactive::dispose_owner(page);
        qev_core::ambient::forget_window_env(root);
        qev_core::tree::install_tree(nullptr);
        qev_core::tree::clear_events();
    }

    // Builds the piece under the root with the page owner current.
    template <class P>
    NodeId build(P piece) {
        // The piece is consumed by its build. What it creates belongs to page and so ends with the
        // test at the latest.
        return qev_reactive::with_owner(page, [&] { return std::move(piece).build(root); });
    }

    // Returns a copy, which stays usable after the tree changes; an unknown node gives an empty
    // list.
    std::vector<NodeId> children_of(NodeId node) {
        return qev_core::tree::with_tree([&](NativeTree& t) {
            const auto* r = t.lookup(node);
            return r ? r->children : std::vector<NodeId>{};
        });
    }
    std::string kind_of(NodeId node) { return qev_core::tree::node_kind(node); }
    // The props a node was built with, as type T.
    template <class T>
    T props_of(NodeId node) {
        // The first record for the node is used. T must be exactly the type the reader stored, or
        // the cast throws. With no record the failure is noted and the test goes on with a default
        // T.
        for (const Built& b : built)
            if (b.node == node) return std::any_cast<T>(b.props);
        ADD_FAILURE() << "no widget built for the node";
        return T{};
    }
    std::vector<std::string> sent_whats() {
        std::vector<std::string> out;
        for (const Sent& s : sent) out.push_back(s.what);
        return out;
    }
    // What was sent to widgets of one kind, as pictures.
    std::vector<std::string> sent_to(std::string_view kind) {
        // Keeps the order of sending among widgets of this kind but does not tell two of them
        // apart.
        std::vector<std::string> out;
        for (const Sent& s : sent)
            if (s.kind == kind) out.push_back(s.what);
        return out;
    }
    void post(NodeId node, qev_core::tree::NodeEvent event) {
        qev_core::tree::post_event(node.pack(), std::move(event));
    }
    // The toolbar the window was given last; empty before any.
    std::vector<qev_core::toolbar::NativeToolbarItem> window_toolbar() {
        // Returns a copy, so a test can hold an earlier toolbar next to a later one.
        auto found = fake.toolbars.find("w1");
        return found == fake.toolbars.end() ? std::vector<qev_core::toolbar::NativeToolbarItem>{}
                                            : found->second;
    }

    qev_test::FakeToolkit fake;
    // Derived tests append readers here for further types; the leaf readers come first and so are
    // asked first.
    std::vector<PropsReader> props_readers{&read_leaf_props};
    std::vector<UpdateReader> update_readers{&read_leaf_update};
    std::vector<Built> built;
    std::vector<Sent> sent;
    NodeId root;
    OwnerKey page;
};

}  // namespace pieces_test
