// NUMBER and DATETIME with outside options. The first line is the value
// (a number when it reads as one, else a text); every further line is a
// named argument "name=value", again a number when it reads as one. Both
// functions run, and their results are formatted in a locale.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qev/numbers.hpp"
#include "qev_l10n/functions.hpp"

namespace {

qev_ftl::Value value_of(std::string_view text) {
    if (auto number = qev::parse_double(text)) return qev_ftl::number_value(*number);
    return std::string(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    while (!input.empty()) {
        const size_t end = std::min(input.find('\n'), input.size());
        lines.push_back(input.substr(0, end));
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    if (lines.empty()) lines.emplace_back();
    const std::vector<qev_ftl::Value> positional{value_of(lines[0])};
    qev_ftl::NamedValues named;
    for (size_t i = 1; i < lines.size(); ++i) {
        const size_t eq = lines[i].find('=');
        if (eq == std::string_view::npos) continue;
        named.emplace_back(std::string(lines[i].substr(0, eq)), value_of(lines[i].substr(eq + 1)));
    }
    static qev_l10n::LocaleFormatter en("en");
    static qev_l10n::LocaleFormatter ar("ar");
    for (const qev_ftl::Value& result : {qev_l10n::number_function(positional, named),
                                         qev_l10n::datetime_function(positional, named)}) {
        (void)en.format(result);
        (void)ar.format(result);
    }
    return 0;
}
