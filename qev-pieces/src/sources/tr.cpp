// The localised text source.
#include "qev_pieces/tr.hpp"

#include <utility>

#include "qev_fluent/tr_message.hpp"

namespace qev_pieces {

TextSource tr(std::string_view key, std::initializer_list<TrArg> arguments) {
    qev_fluent::TrMessage message = qev_fluent::TrMessage::make(key);
    for (const TrArg& argument : arguments)
        message = std::move(message).with_argument(argument.name, argument.value);
    return TextSource(std::move(message).into_text());
}

}  // namespace qev_pieces
