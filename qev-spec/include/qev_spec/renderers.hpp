// RENDERERS: the renderer list fixed when a program is linked.
//
// A static registrar in a static library is dropped by the linker unless
// something references it, so the list is generated at build time instead:
// an add-on library names its renderer function with `qev_add_renderer`, and a
// program links one list target made with `qev_renderer_list`, which names the
// add-on libraries in link order and defines the symbols below. A program that
// links no list target cannot call these.
#pragma once

#include <span>

#include "qev_spec/renderer.hpp"

namespace qev_spec {

extern const std::span<const RendererFn> RENDERERS;

// The registry built from RENDERERS.
RendererRegistry build_renderer_registry();

}  // namespace qev_spec
