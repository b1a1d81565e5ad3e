// Renderers: the widget code that an add-on piece kind brings with it.
//
// The toolkit builds most kinds itself; for any other kind it looks the kind
// up in a `RendererRegistry` built once at launch from the link-time list
// `RENDERERS` (see renderers.hpp). Registration order decides duplicates: a
// later entry of the same kind replaces the earlier one, with a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qev/any_value.hpp"
#include "qev_spec/widget_ref.hpp"

namespace qev_spec {

// The toolkit's own backend record; a toolkit derives its backend from it and
// renderers cast back to the concrete type they were written for.
class ToolkitBackend {
  public:
    virtual ~ToolkitBackend() = default;
};

struct RendererProposal {
    std::optional<double> width;
    std::optional<double> height;
};

struct RendererSize {
    double width = 0.0;
    double height = 0.0;
};

// A plain record of static values. Props arrive type-erased; each operation
// checks their concrete type itself. `create` also gets the node's id in the
// core's 64-bit form, the target of the events the widget reports.
struct Renderer {
    std::string_view kind;
    WidgetRef (*create)(ToolkitBackend& backend, qev::AnyRef props, uint64_t node) = nullptr;
    void (*update)(ToolkitBackend& backend, const WidgetRef& widget, qev::AnyRef props) = nullptr;
    // Optional: without it the toolkit measures the widget itself.
    RendererSize (*measure)(ToolkitBackend& backend, const WidgetRef& widget,
                            RendererProposal proposal) = nullptr;
    // Optional: runs when the widget is taken out of the tree.
    void (*teardown)(ToolkitBackend& backend, const WidgetRef& widget) = nullptr;
};

// One element of a link-time renderer list.
using RendererFn = Renderer (*)();

class RendererRegistry {
  public:
    // The renderer registered for the kind, or none.
    const Renderer* find(std::string_view kind) const;
    std::size_t size() const noexcept { return by_kind_.size(); }
    bool empty() const noexcept { return by_kind_.empty(); }

    // Stores the renderer under its kind; answers false when it replaced one.
    bool insert(const Renderer& renderer);

  private:
    std::unordered_map<std::string, Renderer> by_kind_;
};

// Calls every entry in order and collects the results by kind. A repeated
// kind replaces the earlier renderer and logs, at target "qev_spec":
// duplicate renderer for piece kind "k" — later registration wins
RendererRegistry build_renderer_registry(std::span<const RendererFn> entries);

// A text as a double-quoted literal with quotes, backslashes and control
// characters escaped (used by diagnostics that quote outside text).
std::string quoted_escaped(std::string_view text);

}  // namespace qev_spec
