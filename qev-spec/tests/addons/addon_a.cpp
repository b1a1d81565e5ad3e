// A stand-in add-on with two renderers, one of a kind that addon_b also claims.
#include "qev_spec/renderer.hpp"

namespace qev_spec_test {

qev_spec::Renderer first_renderer() {
    return qev_spec::Renderer{.kind = "test.first"};
}

static qev_spec::RendererSize measure_a(qev_spec::ToolkitBackend&, const qev_spec::WidgetRef&,
                                        qev_spec::RendererProposal) {
    return {1.0, 1.0};
}

qev_spec::Renderer shared_kind_renderer_a() {
    return qev_spec::Renderer{.kind = "k", .measure = &measure_a};
}

}  // namespace qev_spec_test
