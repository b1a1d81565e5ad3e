// The renderer registry and its construction from a renderer list.
#include "qev_spec/renderer.hpp"

#include <fmt/format.h>

#include "qev/log.hpp"

namespace qev_spec {

const Renderer* RendererRegistry::find(std::string_view kind) const {
    if (by_kind_.empty()) return nullptr;
    auto it = by_kind_.find(std::string(kind));
    return it == by_kind_.end() ? nullptr : &it->second;
}

bool RendererRegistry::insert(const Renderer& renderer) {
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
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", byte);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace qev_spec
