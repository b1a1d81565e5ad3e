// A stand-in add-on whose renderer kind is claimed again by addon_a.
#include "qev_spec/renderer.hpp"

namespace qev_spec_test {

qev_spec::Renderer shared_kind_renderer_b() {
    return qev_spec::Renderer{.kind = "k"};
}

}  // namespace qev_spec_test
