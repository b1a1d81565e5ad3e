// The renderer list of this system names the remote image before the media
// piece; an add-on that is not part of the build contributes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qev_spec/renderers.hpp"

namespace {

TEST(SystemRenderers, RemoteImageComesBeforeMedia) {
    const std::vector<std::string> order{"qev.piece.remote_image", "qev.piece.media"};
    std::size_t next = 0;
    for (qev_spec::RendererFn fn : qev_spec::RENDERERS) {
        const std::string kind(fn().kind);
        while (next < order.size() && order[next] != kind) ++next;
        ASSERT_LT(next, order.size()) << "unexpected or out-of-order renderer " << kind;
        ++next;
    }
    EXPECT_EQ(qev_spec::build_renderer_registry().size(), qev_spec::RENDERERS.size());
}

}  // namespace
