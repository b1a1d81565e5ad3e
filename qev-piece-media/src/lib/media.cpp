// The media piece's build, its trigger and volume effects, and its handling
// of the renderer's state reports.
#include "qev_piece_media/media.hpp"

#include <memory>
#include <utility>

#include "qev/numbers.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/node_handlers.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_reactive/watch.hpp"

namespace qev_piece_media {
namespace {

namespace tree = qev_core::tree;

// Called from the watches' handlers, which run untracked.
void send(NodeId node, MediaCommand command) {
    // Whichever command is sent, it goes out as the whole variant, so the renderer has a single
    // type to look for.
    tree::set_native_prop(node, std::move(command));
}

}  // namespace

int32_t state_code(double number) noexcept {
    // For example 2.9 becomes 2 (Playing) and 1e12 becomes 2147483647, which state_for_code treats
    // as unknown.
    return qev::saturating_cast<int32_t>(number);
}

MediaState state_for_code(int32_t code, std::string_view message) {
    // The cast is valid for any number because the enum has a fixed 32-bit type; a code such as 9
    // matches no case and ends as Idle.
    switch (static_cast<StateCode>(code)) {
        case StateCode::Loading:
            return state::Loading{};
        case StateCode::Playing:
            return state::Playing{};
        case StateCode::Paused:
            return state::Paused{};
        case StateCode::Ended:
            return state::Ended{};
        case StateCode::Error:
            return state::Error{std::string(message)};
        case StateCode::Stopped:
        case StateCode::Title:
            break;
    }
    return state::Idle{};
}

NodeId Media::build(NodeId parent) && {
    // The namespace is written out because a plain `build` would find this member function
    // instead.
    return qev_piece_media::build(std::move(*this), parent);
}

NodeId build(Media media, NodeId parent) {
    const std::string url = media.url.get();
    const double volume = media.volume ? qev_pieces::get_unit(*media.volume) : 1.0;
    // The values go in by position and four of them are bool, so the order must follow the fields
    // of MediaProps; a swap would still compile.
    MediaProps props{url, volume, media.autoplay, media.loop, media.muted, media.audio_only};
    qev_core::LayoutAttributes attributes;
    // Only media with a picture asks for the room of its parent.
    if (!media.audio_only) attributes = attributes.with_expand_width().with_expand_height();
    const NodeId node =
        tree::mount_leaf(parent, kMediaKind, qev::AnyValue::of(std::move(props)), attributes);

    // Stays null when there is no metadata signal, which is why the effects below test it before
    // use.
    icy::SharedProbeHandle probe;
    if (media.metadata) {
        probe = icy::new_handle(*media.metadata);
        if (!url.empty() && media.autoplay) icy::start_probe(*probe, url);
    }

    // The triggers act on each notification, the volume on each later value.
    constexpr uint8_t priority = qev_reactive::structural_priority;
    if (media.play)
        qev_reactive::watch(
            *media.play, [node] { send(node, command::Play{}); }, priority);
    if (media.pause)
        qev_reactive::watch(
            *media.pause, [node] { send(node, command::Pause{}); }, priority);
    if (media.stop) {
        qev_reactive::watch(
            *media.stop,
            [node, probe] {
                // The title stays in the metadata signal after a stop; only a later load clears
                // it.
                if (probe) icy::cancel_probe(*probe);
                send(node, command::Stop{});
            },
            priority);
    }
    if (media.load) {
        qev_reactive::watch(
            *media.load,
            [node, probe, url = media.url] {
                // The URL source is captured, not the text read at build time, so the load uses
                // the address valid when the trigger fires. The probe gets a copy because the
                // command then takes the string over.
                std::string current = url.get();
                if (probe) icy::start_probe(*probe, current);
                send(node, command::Load{std::move(current)});
            },
            priority);
    }
    if (media.volume) {
        // Only a computed volume can change later; a fixed one has already gone out with the
        // props.
        if (const qev_pieces::NumberSource::Closure* closure = media.volume->closure()) {
            // The first function reads the source under tracking, so changes rerun it; the second
            // sends the value. Clamping in the first keeps later volumes within the same range as
            // the initial one.
            qev_reactive::watch([read = *closure] { return qev_pieces::clamp_unit(read()); },
                                [node](double value) { send(node, command::SetVolume{value}); },
                                priority);
        }
    }

    // The handler holds its own copies of the two signals, as the media value ends with this call.
    tree::on_node_event(
        node, [state = media.state, metadata = media.metadata](const tree::NodeEvent& event) {
            on_node_event(event, state, metadata);
        });
    return node;
}

void on_node_event(const tree::NodeEvent& event,
                   const std::optional<qev_reactive::Signal<MediaState>>& state,
                   const std::optional<MetadataSignal>& metadata) {
    // get_if gives null for every other kind of event, which is then ignored.
    if (const auto* report = std::get_if<tree::events::Custom>(&event))
        on_state_event(*report, state, metadata);
}

void on_state_event(const tree::events::Custom& report,
                    const std::optional<qev_reactive::Signal<MediaState>>& state,
                    const std::optional<MetadataSignal>& metadata) {
    const int32_t code = state_code(report.number);
    // Titles share the report channel but are not a playback state. They are handled and left
    // here, even without a metadata signal, because state_for_code would turn the code into Idle.
    if (code == static_cast<int32_t>(StateCode::Title)) {
        if (!metadata) return;
        std::optional<IcyMetadata> parsed = parse_title(report.text);
        if (metadata->get_untracked() != parsed) metadata->set(std::move(parsed));
        return;
    }
    if (!state) return;
    MediaState next = state_for_code(code, report.text);
    // Errors compare by message too, so a second error with another text is written, while a
    // repeated report wakes no reader.
    if (state->get_untracked() != next) state->set(std::move(next));
}

}  // namespace qev_piece_media
