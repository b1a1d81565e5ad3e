// The remote-image widget with real GTK: what its snapshot draws for each
// shape and fit, how bytes updates change it, and the renderer entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qev/panic.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_piece_remote_image/renderer.hpp"

namespace {

using namespace qev_piece_remote_image;

// A PNG file of a solid w × h image.
qev_spec::ImageData png(int w, int h) {
    // Four bytes per pixel; the cast comes first so that the product is computed in size_t.
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, 0xC0);
    GBytes* raw = g_bytes_new(pixels.data(), pixels.size());
    auto texture = qev_gtk::ObjectRef<GdkTexture>::adopt(
        gdk_memory_texture_new(w, h, GDK_MEMORY_R8G8B8A8, raw, static_cast<gsize>(w) * 4));
    g_bytes_unref(raw);
    GBytes* file = gdk_texture_save_to_png_bytes(texture.get());
    gsize size = 0;
    const auto* data = static_cast<const uint8_t*>(g_bytes_get_data(file, &size));
    // The bytes belong to `file`, so they are copied before it is released.
    auto out = std::make_shared<const std::vector<uint8_t>>(data, data + size);
    g_bytes_unref(file);
    return out;
}

// One recorded render node, held by value so that it stays usable after the node tree is freed.
struct Drawn {
    GskRenderNodeType type;
    graphene_rect_t bounds;  // of the node, or the clip's rectangle for clips
    float corner = 0;        // the top-left corner radius of a rounded clip
};

// Walks the tree depth first in paint order. Containers are skipped in favour of their children,
// and a clip is recorded before what it clips, so a lower index means drawn earlier. Types other
// than these three are recorded without looking inside them.
void collect(GskRenderNode* node, std::vector<Drawn>& out) {
    const GskRenderNodeType type = gsk_render_node_get_node_type(node);
    Drawn d{type, {}, 0};
    gsk_render_node_get_bounds(node, &d.bounds);
    switch (type) {
        case GSK_CONTAINER_NODE:
            for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
                collect(gsk_container_node_get_child(node, i), out);
            return;
        case GSK_CLIP_NODE:
            // The clip's own rectangle replaces the node's bounds, which also depend on how large
            // the clipped child is.
            d.bounds = *gsk_clip_node_get_clip(node);
            out.push_back(d);
            collect(gsk_clip_node_get_child(node), out);
            return;
        case GSK_ROUNDED_CLIP_NODE: {
            const GskRoundedRect* clip = gsk_rounded_clip_node_get_clip(node);
            d.bounds = clip->bounds;
            // One corner is enough, since the widget gives all four the same radius.
            d.corner = clip->corner[0].width;
            out.push_back(d);
            collect(gsk_rounded_clip_node_get_child(node), out);
            return;
        }
        default:
            out.push_back(d);
    }
}

class RemoteImageWidget : public ::testing::Test {
  protected:
    void SetUp() override { qev_gtk_test::init_gtk(); }

    qev_spec::WidgetRef make(RemoteImageProps props) {
        // The node id is 0 because create ignores it.
        return renderer().create(backend, qev::AnyRef::to(props), 0);
    }
    // What the widget draws at the given size.
    static std::vector<Drawn> draw(const qev_spec::WidgetRef& ref, int width, int height) {
        GtkWidget* widget = qev_gtk::as_widget(ref);
        // GTK expects a widget to be measured before it is allocated; the results themselves are
        // not used.
        int minimum = 0, natural = 0;
        gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr,
                           nullptr);
        gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr,
                           nullptr);
        gtk_widget_allocate(widget, width, height, -1, nullptr);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        // Calling the class's snapshot function directly draws the widget without a window around
        // it.
        GTK_WIDGET_GET_CLASS(widget)->snapshot(widget, snapshot);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        std::vector<Drawn> out;
        // A snapshot that recorded nothing yields a null node, which becomes an empty list.
        if (node != nullptr) {
            collect(node, out);
            gsk_render_node_unref(node);
        }
        return out;
    }
    // Returns the first match in paint order, or null. The pointer refers into the vector and is
    // invalid once that vector is assigned again.
    static const Drawn* find(const std::vector<Drawn>& drawn, GskRenderNodeType type) {
        for (const Drawn& d : drawn)
            if (d.type == type) return &d;
        return nullptr;
    }
    // A vector of floats can be compared and printed by gtest, which graphene_rect_t by itself
    // cannot.
    static std::vector<float> rect(const graphene_rect_t& r) {
        return {r.origin.x, r.origin.y, r.size.width, r.size.height};
    }

    qev_spec::ToolkitBackend backend;
};

TEST_F(RemoteImageWidget, TheTextureIsCentredToFitInsideOrToCoverTheBounds) {
    const qev_spec::ImageData wide = png(400, 200);
    struct Case {
        bool contain;
        std::vector<float> placed;
    };
    // For 400 by 200 in a square of 100, contain scales by 0.25 and leaves 25 above and below;
    // cover scales by 0.5 and hangs 50 over on the left and right.
    for (const Case& c : {Case{true, {0, 25, 100, 50}}, Case{false, {-50, 0, 200, 100}}}) {
        const auto widget =
            make({.shape = 0, .bytes = wide, .placeholder = {1, 0, 0, 1}, .contain = c.contain});
        const std::vector<Drawn> drawn = draw(widget, 100, 100);
        const Drawn* colour = find(drawn, GSK_COLOR_NODE);
        const Drawn* texture = find(drawn, GSK_TEXTURE_NODE);
        ASSERT_TRUE(colour && texture) << c.contain;
        // The colour fills the full bounds with either fit, so it shows in the bands that contain
        // leaves free.
        EXPECT_EQ(rect(colour->bounds), (std::vector<float>{0, 0, 100, 100}));
        EXPECT_EQ(rect(texture->bounds), c.placed) << c.contain;
        // Both pointers refer into `drawn`, so their offsets give the paint order.
        EXPECT_LT(colour - drawn.data(), texture - drawn.data()) << "the placeholder lies under";
        // Only cover makes this image larger than the widget, so only there must a clip node be
        // present.
        if (!c.contain) {
            const Drawn* clip = find(drawn, GSK_CLIP_NODE);
            ASSERT_NE(clip, nullptr) << "what overflows is cut";
            EXPECT_EQ(rect(clip->bounds), (std::vector<float>{0, 0, 100, 100}));
        }
    }
}

TEST_F(RemoteImageWidget, ShapesClipAndEmptySizesDrawNothing) {
    const auto circle = make({.shape = 1, .placeholder = {0, 0, 1, 0.5}});
    // A non-square size tells a centred circle from one placed at the origin: the spare 100 of
    // width is split into 50 on each side.
    std::vector<Drawn> drawn = draw(circle, 200, 100);
    const Drawn* clip = find(drawn, GSK_ROUNDED_CLIP_NODE);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(rect(clip->bounds), (std::vector<float>{50, 0, 100, 100}));
    EXPECT_EQ(clip->corner, 50.0f) << "a circle of diameter 100 centred at (100, 50)";
    EXPECT_NE(find(drawn, GSK_COLOR_NODE), nullptr);
    EXPECT_EQ(find(drawn, GSK_TEXTURE_NODE), nullptr) << "no bytes, only the placeholder";

    const auto rounded = make({.shape = 2, .radius = 24});
    drawn = draw(rounded, 120, 80);
    // The earlier pointer became invalid when `drawn` was assigned, so the clip is looked up
    // again.
    clip = find(drawn, GSK_ROUNDED_CLIP_NODE);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(rect(clip->bounds), (std::vector<float>{0, 0, 120, 80}));
    EXPECT_EQ(clip->corner, 24.0f);

    // Each side is set to zero in turn, because either one alone must stop the drawing.
    for (auto [w, h] : {std::pair{0, 40}, std::pair{40, 0}})
        EXPECT_TRUE(draw(rounded, w, h).empty()) << w << " x " << h;
}

TEST_F(RemoteImageWidget, BytesUpdatesReplaceTheImageAndBadBytesShowThePlaceholder) {
    const qev_spec::Renderer r = renderer();
    const auto widget = make({.bytes = png(10, 10), .contain = true});
    // Makes sure a texture was there at first, so that its absence after the update means
    // something.
    ASSERT_NE(find(draw(widget, 40, 40), GSK_TEXTURE_NODE), nullptr);

    r.update(backend, widget, qev::AnyRef::to(ImageBytes{}));
    EXPECT_EQ(find(draw(widget, 40, 40), GSK_TEXTURE_NODE), nullptr) << "none removes the image";

    r.update(backend, widget, qev::AnyRef::to(ImageBytes{png(20, 10)}));
    const std::vector<Drawn> replaced = draw(widget, 40, 40);
    const Drawn* texture = find(replaced, GSK_TEXTURE_NODE);
    ASSERT_NE(texture, nullptr);
    // A 20 by 10 image in 40 by 40 scales by min(2, 4) = 2 to 40 by 20, which leaves 10 above it.
    // The first image was square and would have filled the widget, so the rectangle also proves
    // the replacement.
    EXPECT_EQ(rect(texture->bounds), (std::vector<float>{0, 10, 40, 20}));

    const std::string junk = "not an image";
    // Covers both an unreadable buffer and a present but empty one, which differs from none and
    // still goes through the decoder.
    for (const ImageBytes& bad :
         {ImageBytes{std::make_shared<const std::vector<uint8_t>>(junk.begin(), junk.end())},
          ImageBytes{std::make_shared<const std::vector<uint8_t>>()}}) {
        // A good image is set first in each pass, so a missing texture shows that the bad bytes
        // removed it.
        r.update(backend, widget, qev::AnyRef::to(ImageBytes{png(20, 10)}));
        r.update(backend, widget, qev::AnyRef::to(bad));
        const std::vector<Drawn> drawn = draw(widget, 40, 40);
        EXPECT_EQ(find(drawn, GSK_TEXTURE_NODE), nullptr);
        EXPECT_NE(find(drawn, GSK_COLOR_NODE), nullptr);
    }

    // Values of another type change nothing.
    r.update(backend, widget, qev::AnyRef::to(ImageBytes{png(20, 10)}));
    // The image set just before must survive an update that carries an int.
    const int other = 7;
    r.update(backend, widget, qev::AnyRef::to(other));
    EXPECT_NE(find(draw(widget, 40, 40), GSK_TEXTURE_NODE), nullptr);
    // A label is no QevRemoteImage, so update has to return quietly; reaching set_bytes would
    // panic and fail the test.
    const auto label = qev_gtk::widget_ref(gtk_label_new("x"));
    r.update(backend, label, qev::AnyRef::to(ImageBytes{}));
}

TEST_F(RemoteImageWidget, TheRendererMeasuresTheProposalAndRefusesOtherProps) {
    const qev_spec::Renderer r = renderer();
    EXPECT_EQ(r.kind, "qev.piece.remote_image");
    EXPECT_EQ(r.teardown, nullptr);
    const auto widget = make({});
    EXPECT_TRUE(is_remote_image(qev_gtk::as_widget(widget)));
    struct Case {
        qev_spec::RendererProposal proposal;
        double width, height;
    };
    // Covers both sides given, both open and one open: a width of 64 with an open height measures
    // 64 by 0.
    for (const Case& c : {Case{{240.0, 240.0}, 240, 240}, Case{{std::nullopt, std::nullopt}, 0, 0},
                          Case{{64.0, std::nullopt}, 64, 0}}) {
        const qev_spec::RendererSize size = r.measure(backend, widget, c.proposal);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
    const int wrong = 3;
    try {
        r.create(backend, qev::AnyRef::to(wrong), 0);
        // Reached only if create returns normally, so a missing panic cannot pass unnoticed.
        ADD_FAILURE() << "no panic";
    } catch (const qev::Panic& p) {
        EXPECT_STREQ(p.what(), "qev renderer: props are not RemoteImageProps");
    }
}

}  // namespace
