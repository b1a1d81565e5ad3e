// The renderer registry and its construction from a renderer list.
#include "qev_spec/renderer.hpp"

#include <fmt/format.h>

#include "qev/log.hpp"
#include "qev/quoted.hpp"

namespace qev_spec {

// Holds renderers in a map keyed by their kind and fills it from a list of functions. Each
// function is called once, in list order, and its result inserted, so the last renderer of a
// repeated kind stands. A found pointer leads into the registry's own map and must not outlive it.
const Renderer* RendererRegistry::find(std::string_view kind) const {
    if (by_kind_.empty()) return nullptr;
    auto it = by_kind_.find(std::string(kind));
    return it == by_kind_.end() ? nullptr : &it->second;
}

bool RendererRegistry::insert(const Renderer& renderer) {
    // False reports an overwrite, not a refusal: the new renderer is already stored by then. Three
    // entries of one kind thus give two warnings.
    auto [it, inserted] = by_kind_.insert_or_assign(std::string(renderer.kind), renderer);
    return inserted;
}

RendererRegistry build_renderer_registry(std::span<const RendererFn> entries) {
    RendererRegistry registry;
    for (RendererFn entry : entries) {
        const Renderer renderer = entry();
        if (!registry.insert(renderer)) {
            QEV_WARN("qev_spec", "duplicate renderer for piece kind {} — later registration wins",
                     quoted_escaped(renderer.kind));
        }
    }
    return registry;
}

std::string quoted_escaped(std::string_view text) {
    return qev::debug_quoted(text);
}

}  // namespace qev_spec
