// Kept counts written through the one JSON writer and read back through its
// reader, all or nothing.
#include "sync/kept_counts.hpp"

#include <utility>
#include <vector>

#include "qev/json.hpp"

namespace qevapp {

namespace json = qev::json;

namespace {

// The kept document nests a list of entries in an object: three levels.
constexpr size_t kept_depth_limit = 4;

json::Array facets_json(const std::vector<CatalogFacet>& facets) {
    json::Array out;
    out.reserve(facets.size());
    for (const CatalogFacet& facet : facets) {
        // The position carries the meaning: facets_of reads key, label and count back from indexes
        // 0, 1 and 2, so both must change together.
        out.push_back(json::Array{facet.key, facet.label, facet.count});
    }
    return out;
}

// Folds a missing member, a value that is no number and a fraction into the same empty answer, so
// callers can pass the result of `find` unchecked.
std::optional<int64_t> integer_of(const json::Value* value) {
    if (value == nullptr || value->number() == nullptr || !value->number()->is_integer()) {
        return std::nullopt;
    }
    return value->as_int64();
}

std::optional<std::vector<CatalogFacet>> facets_of(const json::Value* value) {
    const json::Array* list = value == nullptr ? nullptr : value->as_array();
    if (list == nullptr) return std::nullopt;
    std::vector<CatalogFacet> out;
    out.reserve(list->size());
    for (const json::Value& entry : *list) {
        const json::Array* parts = entry.as_array();
        // The size is checked before the three indexed reads below. One bad entry drops the whole
        // list, since a shortened list would pass for complete counts.
        if (parts == nullptr || parts->size() != 3) return std::nullopt;
        const std::string* key = (*parts)[0].as_string();
        const std::string* label = (*parts)[1].as_string();
        const std::optional<int64_t> count = integer_of(&(*parts)[2]);
        if (key == nullptr || label == nullptr || !count) return std::nullopt;
        out.push_back(CatalogFacet{*key, *label, *count});
    }
    return out;
}

}  // namespace

std::string kept_counts_text(std::string_view sha256, const CatalogCounts& counts) {
    json::Object object;
    object.append("catalog_sha256", sha256);
    object.append("countries", facets_json(counts.countries));
    object.append("languages", facets_json(counts.languages));
    object.append("station_count", counts.station_count);
    object.append("tags", facets_json(counts.tags));
    return json::write(object, json::Layout::compact);
}

std::optional<CatalogCounts> parse_kept_counts(std::string_view bytes, std::string_view sha256) {
    auto value = json::read(bytes, kept_depth_limit);
    if (!value) return std::nullopt;
    const json::Object* object = value->as_object();
    // A repeated key is refused up front, so the lookups below never have to choose between two
    // values.
    if (object == nullptr || object->first_duplicate()) return std::nullopt;
    const json::Value* digest = object->find("catalog_sha256");
    // The digest is checked before the lists are converted, so another catalog's file costs no
    // more than the JSON read. An empty digest matches nothing: the manifest's sha256 is optional,
    // and two absent digests must not count as the same catalog.
    if (sha256.empty() || digest == nullptr || digest->as_string() == nullptr ||
        *digest->as_string() != sha256) {
        return std::nullopt;
    }
    const std::optional<int64_t> stations = integer_of(object->find("station_count"));
    auto countries = facets_of(object->find("countries"));
    auto tags = facets_of(object->find("tags"));
    auto languages = facets_of(object->find("languages"));
    // An empty list passes, being an engaged optional around an empty vector; a missing or
    // malformed list does not. The counts are filled only after this line, so no partial set can
    // leave the function.
    if (!stations || !countries || !tags || !languages) return std::nullopt;
    CatalogCounts counts;
    counts.station_count = *stations;
    counts.countries = std::move(*countries);
    counts.tags = std::move(*tags);
    counts.languages = std::move(*languages);
    return counts;
}

}  // namespace qevapp
