// The localised text: a source, or the text now.
#include "qev_pieces/tr.hpp"

#include <utility>

#include "qev_fluent/tr_message.hpp"

namespace qev_pieces {

namespace {

qev_fluent::TrMessage message_of(std::string_view key, std::initializer_list<TrArg> arguments) {
    qev_fluent::TrMessage message = qev_fluent::TrMessage::make(key);
    // with_argument consumes the message, so its result is assigned back each round; an empty list
    // leaves just the key.
    for (const TrArg& argument : arguments)
        message = std::move(message).with_argument(argument.name, argument.value);
    return message;
}

}  // namespace

TextSource tr(std::string_view key, std::initializer_list<TrArg> arguments) {
    return TextSource(message_of(key, arguments).into_text());
}

// Gives a plain string fixed at the call; use tr where the text should stay a source.
std::string tr_now(std::string_view key, std::initializer_list<TrArg> arguments) {
    return qev_fluent::tr(message_of(key, arguments));
}

}  // namespace qev_pieces
