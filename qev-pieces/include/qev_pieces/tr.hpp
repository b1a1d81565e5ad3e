// Localised text for pieces. `tr` is a text source that formats the message
// anew each time it is read, so that what shows it follows the locale and the
// signals among the message's arguments; `tr_now` is the text now, as a
// string, for code that computes a text (a closure of a source, a title).
//
//   Label(tr("station_tag_add"));
//   Label(tr("browse_count", {{"count", group_size}}));
//   Label([station] { return station.get() ? station.get()->name : tr_now("playing_nothing"); });
#pragma once

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

#include "qev_l10n/state.hpp"
#include "qev_pieces/source.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_pieces {

// One named argument of a message: a text or a number, fixed or a signal
// (read tracked when the message is formatted).
struct TrArg {
    TrArg(std::string_view name, std::string_view text) : name(name), value(std::string(text)) {}
    template <class N>
    requires(std::integral<N> || std::floating_point<N>) &&
        (!std::same_as<N, bool>)TrArg(std::string_view name, N number)
        : name(name),
    value(static_cast<double>(number)) {}
    TrArg(std::string_view name, qev_reactive::Signal<std::string> text)
        : name(name), value(text) {}
    TrArg(std::string_view name, qev_reactive::Signal<int64_t> number)
        : name(name), value(number) {}
    TrArg(std::string_view name, qev_reactive::Signal<double> number) : name(name), value(number) {}

    std::string name;
    qev_l10n::TrArgValue value;
};

// The message `key` of the application's catalog with its arguments (a later
// argument of the same name replaces an earlier one).
TextSource tr(std::string_view key, std::initializer_list<TrArg> arguments = {});

// The same message's text in the current locale. The read is tracked: the
// locale and the argument signals, so a closure that answers it follows them.
std::string tr_now(std::string_view key, std::initializer_list<TrArg> arguments = {});

}  // namespace qev_pieces
