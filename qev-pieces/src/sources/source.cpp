// Reading lists of sources.
#include "qev_pieces/source.hpp"

namespace qev_pieces {

std::vector<std::string> read_all(const std::vector<TextSource>& sources) {
    std::vector<std::string> out;
    out.reserve(sources.size());
    for (const TextSource& s : sources) out.push_back(s.get());
    return out;
}

}  // namespace qev_pieces
