/*
 * Builds a publishable station catalog: a SQLite database plus a JSON manifest carrying its
 * digest, size and station count. Stations come either from a seeded generator or from a JSON list
 * that is checked field by field, and both paths yield the same CatalogStation vector.
 * write_catalog fills a database under a temporary name, hashes it, renames it into place and
 * writes the manifest last. While the database is filled, the tables are committed first, then
 * indexed and analysed. After that, facet counts and ranked answers for broad searches can be
 * computed through a second connection and stored beside them. Errors travel as text in
 * std::expected, and the first one ends the run.
 */
#include "tools/catalog_writer.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "catalog/catalog.hpp"
#include "context/commands.hpp"
#include "qev/atomic_file.hpp"
#include "qev/digest.hpp"
#include "qev/hash.hpp"
#include "qev/json.hpp"
#include "qev/utf8.hpp"
#include "qev_persistence/container/listener_tables.hpp"
#include "qev_persistence/container/query_expressions.hpp"
#include "qev_persistence/query/render.hpp"
#include "qev_persistence/sqlite_driver.hpp"
#include "sync/catalog_schema.hpp"
#include "sync/manifest.hpp"

namespace qevapp::catalog_writer {

namespace P = qev_persistence;
using qev_model::Bytes;
using qev_model::StreamVariant;

namespace {

// splitmix64: small, fast and the same on every platform and library.
class Random {
  public:
    // The seed is the whole state: equal seeds give equal draw sequences, and 0 is a usable seed
    // because next adds its constant before mixing.
    explicit Random(uint64_t seed) : state_(seed) {}
    // Advances the state by a fixed odd step, so it passes through all 2^64 values before it
    // repeats, then mixes a copy. The state itself stays unmixed.
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // In [0, n).
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
    // In [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // unit never reaches 1, so a p of 1 always holds and a p of 0 never does. One draw is used up
    // whatever the outcome.
    bool chance(double p) { return unit() < p; }
    template <class T, size_t N>
    const T& pick(const std::array<T, N>& items) {
        // N must not be 0, since below takes a remainder by it. An entry listed twice is drawn
        // twice as often.
        return items[below(N)];
    }

  private:
    uint64_t state_;
};

// One row of the generator's country table. The views point at string literals, so rows can be
// copied or referenced freely.
struct Country {
    std::string_view code;
    std::string_view name;
    // generate_stations cuts this at the first comma for about half of the multi-language
    // stations, so the order of the codes matters.
    std::string_view languages;  // comma-separated codes, the first the main one
    std::array<std::string_view, 4> places;
    unsigned weight;  // relative share of stations
};

// Weights are shares of their own sum, not percentages. They add up to 226 here, so the first row
// is drawn for about 40 in 226 stations, or 18%. Adding a row or changing a weight changes what a
// given seed generates.
constexpr std::array<Country, 32> countries{{
    {"US", "The United States Of America", "en,es", {"Chicago", "Austin", "Seattle", "Boston"}, 40},
    {"DE", "Germany", "de", {"Berlin", "Hamburg", "München", "Köln"}, 22},
    {"GB",
     "The United Kingdom Of Great Britain And Northern Ireland",
     "en",
     {"London", "Manchester", "Glasgow", "Bristol"},
     14},
    {"FR", "France", "fr", {"Paris", "Lyon", "Marseille", "Lille"}, 13},
    {"ES", "Spain", "es,ca", {"Madrid", "Barcelona", "Sevilla", "Valencia"}, 10},
    {"IT", "Italy", "it", {"Roma", "Milano", "Napoli", "Torino"}, 10},
    {"NL", "The Netherlands", "nl", {"Amsterdam", "Rotterdam", "Utrecht", "Eindhoven"}, 8},
    {"BR", "Brazil", "pt", {"São Paulo", "Rio", "Recife", "Curitiba"}, 9},
    {"MX", "Mexico", "es", {"Ciudad de México", "Guadalajara", "Monterrey", "Puebla"}, 7},
    {"CA", "Canada", "en,fr", {"Toronto", "Montréal", "Vancouver", "Calgary"}, 7},
    {"AU", "Australia", "en", {"Sydney", "Melbourne", "Perth", "Brisbane"}, 6},
    {"PL", "Poland", "pl", {"Warszawa", "Kraków", "Gdańsk", "Wrocław"}, 6},
    {"RU", "The Russian Federation", "ru", {"Москва", "Казань", "Самара", "Омск"}, 8},
    {"GR", "Greece", "el", {"Αθήνα", "Θεσσαλονίκη", "Πάτρα", "Ηράκλειο"}, 5},
    {"JP", "Japan", "ja", {"東京", "大阪", "札幌", "福岡"}, 4},
    {"CN", "China", "zh", {"北京", "上海", "广州", "成都"}, 4},
    {"IN", "India", "hi,en", {"Mumbai", "Delhi", "Chennai", "Kolkata"}, 5},
    {"TR", "Türkiye", "tr", {"İstanbul", "Ankara", "İzmir", "Bursa"}, 5},
    {"AR", "Argentina", "es", {"Buenos Aires", "Córdoba", "Rosario", "Mendoza"}, 5},
    {"AT", "Austria", "de", {"Wien", "Graz", "Linz", "Salzburg"}, 4},
    {"CH", "Switzerland", "de,fr,it", {"Zürich", "Genève", "Basel", "Lugano"}, 4},
    {"BE", "Belgium", "nl,fr", {"Bruxelles", "Antwerpen", "Gent", "Liège"}, 4},
    {"SE", "Sweden", "sv", {"Stockholm", "Göteborg", "Malmö", "Uppsala"}, 3},
    {"NO", "Norway", "no", {"Oslo", "Bergen", "Trondheim", "Tromsø"}, 3},
    {"PT", "Portugal", "pt", {"Lisboa", "Porto", "Coimbra", "Faro"}, 3},
    {"IE", "Ireland", "en,ga", {"Dublin", "Cork", "Galway", "Limerick"}, 2},
    {"CZ", "Czechia", "cs", {"Praha", "Brno", "Ostrava", "Plzeň"}, 3},
    {"RO", "Romania", "ro", {"București", "Cluj", "Iași", "Timișoara"}, 3},
    {"EG", "Egypt", "ar", {"القاهرة", "الإسكندرية", "الجيزة", "أسوان"}, 2},
    {"KR", "The Republic Of Korea", "ko", {"서울", "부산", "인천", "대구"}, 2},
    {"ZA", "South Africa", "en,af", {"Cape Town", "Durban", "Johannesburg", "Pretoria"}, 2},
    {"CO", "Colombia", "es", {"Bogotá", "Medellín", "Cali", "Barranquilla"}, 3},
}};

// The slug is what gets stored as a tag, while the word only goes into generated names, so
// "hip-hop" can appear as "Hip Hop" in a name.
struct Genre {
    std::string_view slug;
    std::string_view word;  // as it appears in station names
    unsigned weight;
};

// Drawn both for a station's main genre and for its extra tags, so a heavy genre is also a
// frequent extra tag. The slugs "news", "talk" and "sports" are compared literally in
// generate_stations, so renaming one here needs the same change there.
constexpr std::array<Genre, 40> genres{{
    {"pop", "Pop", 30},
    {"rock", "Rock", 28},
    {"news", "News", 16},
    {"talk", "Talk", 12},
    {"jazz", "Jazz", 10},
    {"classical", "Classic", 10},
    {"dance", "Dance", 12},
    {"electronic", "Electro", 12},
    {"house", "House", 7},
    {"techno", "Techno", 6},
    {"hits", "Hits", 15},
    {"oldies", "Oldies", 8},
    {"80s", "80s", 8},
    {"90s", "90s", 7},
    {"country", "Country", 7},
    {"folk", "Folk", 5},
    {"hip-hop", "Hip Hop", 7},
    {"rnb", "R&B", 5},
    {"soul", "Soul", 4},
    {"blues", "Blues", 4},
    {"metal", "Metal", 5},
    {"punk", "Punk", 3},
    {"reggae", "Reggae", 3},
    {"latin", "Latino", 6},
    {"salsa", "Salsa", 2},
    {"world", "World", 4},
    {"chillout", "Chill", 6},
    {"lounge", "Lounge", 4},
    {"ambient", "Ambient", 3},
    {"indie", "Indie", 5},
    {"alternative", "Alternative", 4},
    {"christian", "Gospel", 5},
    {"sports", "Sports", 4},
    {"kids", "Kids", 2},
    {"comedy", "Comedy", 1},
    {"trance", "Trance", 3},
    {"drum-and-bass", "DnB", 2},
    {"soundtrack", "Movie", 2},
    {"piano", "Piano", 2},
    {"community", "Community", 5},
}};

constexpr std::array<std::string_view, 24> name_starts{
    "Radio",   "Antenne", "Sky",  "Star",   "Sunshine", "Metro", "Capital", "Planet",
    "Wave",    "Pulse",   "Blue", "Golden", "Coast",    "City",  "Free",    "Open",
    "Classic", "Nova",    "Echo", "Lucky",  "Public",   "Kiss",  "Heart",   "Virgin"};
constexpr std::array<std::string_view, 10> name_ends{
    "FM", "Radio", "Live", "24", "One", "Plus", "Online", "Stream", "Nights", "Express"};

// The name is stored as the station's codec and is also compared with "FLAC" when the bitrate is
// chosen.
struct Codec {
    std::string_view name;
    unsigned weight;
};
constexpr std::array<Codec, 6> codecs{
    {{"MP3", 58}, {"AAC", 24}, {"AAC+", 8}, {"OGG", 4}, {"OPUS", 3}, {"FLAC", 3}}};
// 128 is listed twice so that a plain pick returns it in 2 of 7 draws.
constexpr std::array<int64_t, 7> bitrates{64, 96, 128, 128, 192, 256, 320};
// "music" takes two of the four places and so half of the draws. News, talk and sports stations
// bypass this list.
constexpr std::array<std::string_view, 4> natures{"music", "music", "talk", "mixed"};

// Draws one item with a chance proportional to its weight. It rolls a number below the sum of the
// weights and walks the items, taking each weight off the roll until the roll falls inside one.
// With the codecs, whose sum is 100, a roll of 60 passes MP3 (58), leaves 2, and 2 is below 24, so
// AAC is returned. The sum must be above 0, because below divides by it.
template <class T, size_t N>
const T& weighted(Random& random, const std::array<T, N>& items) {
    unsigned total = 0;
    for (const auto& item : items) total += item.weight;
    size_t roll = random.below(total);
    for (const auto& item : items) {
        if (roll < item.weight) return item;
        roll -= item.weight;
    }
    // The roll is below the total, so the loop has already returned by here. This only gives the
    // function a value on its last path.
    return items.back();
}

// Spreads two 64-bit draws over 16 bytes, low byte first. Shifting rather than copying memory
// keeps the bytes independent of the machine's byte order. Six of the 128 bits are then
// overwritten with the version and variant marks, leaving 122 random ones.
Bytes random_uuid(Random& random) {
    Bytes uuid(16);
    const uint64_t a = random.next();
    const uint64_t b = random.next();
    for (size_t i = 0; i < 8; ++i) {
        uuid[i] = static_cast<uint8_t>(a >> (8 * i));
        uuid[8 + i] = static_cast<uint8_t>(b >> (8 * i));
    }
    uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0f) | 0x40);  // version 4
    uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return uuid;
}

// Turns a station name into a host label of lower-case ASCII letters, digits and single hyphens.
// Each run of other bytes becomes one hyphen, and none is put at the start. "Radio München" with
// index 7 gives "radio-m-nchen-7": both UTF-8 bytes of the ü fall into one run. The index keeps
// hosts distinct when names repeat.
std::string host_slug(std::string_view name, size_t index) {
    std::string out;
    for (char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += c;
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    // A name with no ASCII letter or digit leaves nothing, and the label would otherwise begin
    // with the hyphen before the index.
    if (out.empty()) out = "station";
    return fmt::format("{}-{}", out, index);
}

}  // namespace

// Makes count stations from one random sequence. Each draw moves the shared state on, so adding,
// dropping or reordering a draw changes the rest of that station and all that follow. Several
// draws are conditional, which means one station's outcome also decides where the next one starts
// in the sequence.
std::vector<CatalogStation> generate_stations(size_t count, uint64_t seed) {
    Random random(seed);
    std::vector<CatalogStation> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const Country& country = weighted(random, countries);
        const Genre& genre = weighted(random, genres);
        CatalogStation s;
        s.uuid = random_uuid(random);

        // The same place serves the name and, in about 60% of stations, the state field, so the
        // two agree when both appear.
        const std::string_view place = random.pick(country.places);
        switch (random.below(5)) {
            case 0:
                s.name = fmt::format("{} {}", random.pick(name_starts), genre.word);
                break;
            case 1:
                s.name = fmt::format("{} {} {}", random.pick(name_starts), place,
                                     random.pick(name_ends));
                break;
            case 2:
                s.name = fmt::format("{} {} {}", genre.word, random.pick(name_ends), place);
                break;
            case 3:
                // 87 plus 0 to 20, then a decimal digit, gives names from "87.0" to "107.9", in
                // the style of an FM frequency.
                s.name = fmt::format("{} {}.{}", random.pick(name_starts), 87 + random.below(21),
                                     random.below(10));
                break;
            default:
                s.name = fmt::format("{} {} {}", random.pick(name_starts), genre.word,
                                     random.pick(name_ends));
                break;
        }

        const std::string host = host_slug(s.name, i);
        const Codec& codec = weighted(random, codecs);
        s.codec = std::string(codec.name);
        // A FLAC station gets a fixed rate and makes no draw from the list.
        s.bitrate = codec.name == "FLAC" ? 1411 : random.pick(bitrates);
        s.hls = random.chance(0.08);
        const std::string mount =
            fmt::format("https://stream.{}.example.net/{}", host, s.hls ? "live.m3u8" : "live");
        // A few listings lack a stream URL; they are never listed.
        s.url = random.chance(0.005) ? std::string() : mount;
        // Follows the emptiness of url, so a listing without a stream URL has no resolved one
        // either.
        s.url_resolved = s.url.empty() ? std::string() : fmt::format("{}?r=1", mount);
        s.homepage = fmt::format("https://{}.example.org/", host);
        s.favicon = random.chance(0.7) ? fmt::format("https://{}.example.org/favicon.png", host)
                                       : std::string();
        s.country = std::string(country.name);
        // Some stations give no country code.
        s.countrycode = random.chance(0.03) ? std::string() : std::string(country.code);
        s.state = random.chance(0.6) ? std::string(place) : std::string();
        s.languagecodes = std::string(country.languages);
        // The comma test comes first, so single-language stations make no draw here. When the cut
        // happens, "de,fr,it" becomes "de".
        if (s.languagecodes.find(',') != std::string::npos && random.chance(0.5)) {
            s.languagecodes = s.languagecodes.substr(0, s.languagecodes.find(','));
        }
        // Votes and clicks follow a long tail: most stations have few.
        const double popularity = std::pow(random.unit(), 4.0);
        s.votes = static_cast<int64_t>(popularity * 40000.0);
        s.clickcount = static_cast<int64_t>(popularity * 9000.0 + random.below(50));
        s.lastcheckok = random.chance(0.9) ? 1 : 0;
        // About 30% of stations keep no curation at all, which is distinct from 0 and is stored as
        // NULL. For the others the score runs from -0.6 to just under 1.4 before clamping, rounded
        // to three decimals. A popularity of 0.0625 lands between -0.5 and -0.1.
        if (random.chance(0.7)) {
            s.curation =
                std::round((popularity * 1.6 - 0.6 + random.unit() * 0.4) * 1000.0) / 1000.0;
            *s.curation = std::clamp(*s.curation, -1.0, 1.0);
        }
        s.r_nature = genre.slug == "news" || genre.slug == "talk" || genre.slug == "sports"
                         ? std::string("talk")
                         : std::string(random.pick(natures));

        // The set drops an extra tag that repeats the main genre or another extra, and it sorts
        // the rest. A station therefore has one to four tags in byte order, and its main genre
        // need not come first.
        std::set<std::string> tags{std::string(genre.slug)};
        const size_t extra = random.below(4);
        for (size_t t = 0; t < extra; ++t) tags.insert(std::string(weighted(random, genres).slug));
        s.tags.assign(tags.begin(), tags.end());

        // The first variant repeats the station's own stream fields, so position 0 in
        // station_streams agrees with the stations row.
        s.streams.push_back({s.url, s.url_resolved, s.codec, s.bitrate, s.hls, "Main"});
        if (!s.url.empty() && random.chance(0.35)) {
            s.streams.push_back({fmt::format("https://stream.{}.example.net/low", host), "", "AAC",
                                 48, false, "Low bandwidth"});
        }
        // Offered only beside a main stream that is not HLS itself, whose address would otherwise
        // be this same one.
        if (!s.url.empty() && !s.hls && random.chance(0.15)) {
            s.streams.push_back({fmt::format("https://stream.{}.example.net/live.m3u8", host), "",
                                 "AAC", 128, true, "HLS"});
        }
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

using qev::json::Kind;

// Holds one message as text.
struct FieldError {
    std::string text;
};

// Reads typed fields from one JSON object and remembers the first fault. Getters return nothing on
// a fault rather than stopping, so read_station can go straight through its fields and test error
// once at the end. It keeps a reference to the object, which must outlive the reader.
class StationReader {
  public:
    StationReader(const qev::json::Object& object, size_t index) : object_(object), index_(index) {}

    // An empty string counts as present even when required is set, so emptiness is checked
    // separately by require_name and require_web_url.
    std::optional<std::string> text(std::string_view key, bool required = false) {
        return typed<std::string>(key, "a string", required, [](const qev::json::Value& v) {
            const std::string* s = v.as_string();
            return s ? std::optional<std::string>(*s) : std::nullopt;
        });
    }
    std::optional<int64_t> integer(std::string_view key) {
        return typed<int64_t>(key, "an integer", false,
                              [](const qev::json::Value& v) { return v.as_int64(); });
    }
    std::optional<double> number(std::string_view key) {
        return typed<double>(key, "a number", false,
                             [](const qev::json::Value& v) { return v.as_number(); });
    }
    // A boolean, or the integers 0 and 1.
    std::optional<bool> flag(std::string_view key) {
        return typed<bool>(key, "true, false, 0 or 1", false,
                           [](const qev::json::Value& v) -> std::optional<bool> {
                               // An integer other than 0 or 1 gives nothing here, so typed reports
                               // it as a fault instead of treating it as true.
                               if (auto b = v.as_bool()) return b;
                               if (auto n = v.as_int64(); n && (*n == 0 || *n == 1)) return *n == 1;
                               return std::nullopt;
                           });
    }
    const qev::json::Value* find(std::string_view key) const { return object_.find(key); }
    // A listener is offered what the catalog holds: a name to show and web
    // addresses only.
    void require_name(std::string_view key, std::string_view value) {
        // Trimming first means a name of nothing but white space is refused too. For a missing
        // name the "is missing" message was recorded earlier and is the one kept.
        if (qev::utf8::trim_white_space(value).empty()) fail(fmt::format("\"{}\" is empty", key));
    }
    // An empty value passes when the field is optional, and anything else must satisfy is_web_url.
    // Callers pass the already defaulted text, so absent, null and "" are alike here.
    void require_web_url(std::string_view key, std::string_view value, bool required) {
        if (value.empty()) {
            if (required) fail(fmt::format("\"{}\" is empty", key));
        } else if (!qevapp::is_web_url(value)) {
            fail(fmt::format("\"{}\" is not an http or https URL", key));
        }
    }
    void fail(std::string message) {
        // Later faults often follow from the first, such as an empty name after a missing one, so
        // they must not replace it. The index counts from 0.
        if (!error_) error_ = fmt::format("station {}: {}", index_, message);
    }
    const std::optional<std::string>& error() const { return error_; }

  private:
    // The value of `key` read by `read`; nothing when absent or null, and a
    // fault when `read` gives nothing.
    template <class T, class Read>
    std::optional<T> typed(std::string_view key, std::string_view kind, bool required, Read read) {
        const qev::json::Value* v = object_.find(key);
        // Absent and null are the same and only matter for required fields. A value of the wrong
        // type is a fault even in an optional field, so a misspelt type is never silently replaced
        // by a default.
        if (v == nullptr || v->is_null()) {
            if (required) fail(fmt::format("\"{}\" is missing", key));
            return std::nullopt;
        }
        std::optional<T> out = read(*v);
        if (!out) fail(fmt::format("\"{}\" must be {}", key, kind));
        return out;
    }

    const qev::json::Object& object_;
    size_t index_;
    std::optional<std::string> error_;
};

// Reads 32 hex digits of either case into 16 bytes, skipping hyphens wherever they stand, so the
// plain and the grouped form give the same result. Any other character, an odd digit or a
// different length gives nothing.
std::optional<Bytes> parse_uuid(std::string_view text) {
    Bytes out;
    // The first digit of a pair waits here, with -1 meaning none is waiting. For "3f" it holds 3,
    // and the next digit pushes 3 * 16 + 15 = 63.
    int high = -1;
    for (char c : text) {
        if (c == '-') continue;
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0 || out.size() != 16) return std::nullopt;
    return out;
}

// A stable uuid for a listing without one: two FNV-1a hashes of its url and
// name.
Bytes derived_uuid(std::string_view url, std::string_view name) {
    // The first half depends on the url alone and the second on url and name. Two listings with
    // one url and different names thus share their first eight bytes. Equal url and name give an
    // equal uuid, which fill_database then refuses as a duplicate. Changing this scheme changes
    // the identity of listings that carry no uuid.
    const uint64_t a = qev::fnv1a64(url);
    const uint64_t b = qev::fnv1a64(name, qev::fnv1a64(url, a));
    Bytes uuid(16);
    for (size_t i = 0; i < 8; ++i) {
        uuid[i] = static_cast<uint8_t>(a >> (8 * i));
        uuid[8 + i] = static_cast<uint8_t>(b >> (8 * i));
    }
    return uuid;
}

// Splits at commas, trims each part and drops empty ones, keeping order and repeats. "rock, ,jazz"
// gives "rock" and "jazz". It also splits language codes.
std::vector<std::string> split_tags(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The bound includes text.size() so that an empty last part is handled like the others. When
    // no comma is left, end becomes the size, start goes one past it, and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = qev::utf8::trim_white_space(text.substr(start, end - start));
        if (!part.empty()) out.emplace_back(part);
        start = end + 1;
    }
    return out;
}

// Turns one list element into a station, or gives nothing and sets error. Apart from an element
// that is not an object, faults do not return early. The station is filled with defaults, and the
// test at the end discards it if a fault was recorded.
std::optional<CatalogStation> read_station(const qev::json::Value& value, size_t index,
                                           std::string& error) {
    const qev::json::Object* object = value.as_object();
    if (object == nullptr) {
        error = fmt::format("station {}: not an object", index);
        return std::nullopt;
    }
    StationReader r(*object, index);
    // A repeated key would leave it to the lookup which value counts, so it is refused. This runs
    // before the fields are read, which makes it the fault reported when there are several.
    std::set<std::string_view> keys;
    for (const auto& member : object->members()) {
        if (!keys.insert(member.key).second)
            r.fail(fmt::format("\"{}\" appears twice", member.key));
    }
    CatalogStation s;
    s.name = r.text("name", true).value_or("");
    s.url = r.text("url", true).value_or("");
    s.url_resolved = r.text("url_resolved").value_or("");
    s.homepage = r.text("homepage").value_or("");
    s.favicon = r.text("favicon").value_or("");
    s.country = r.text("country").value_or("");
    s.countrycode = r.text("countrycode").value_or("");
    s.state = r.text("state").value_or("");
    s.languagecodes = r.text("languagecodes").value_or("");
    s.votes = r.integer("votes").value_or(0);
    s.codec = r.text("codec").value_or("");
    s.bitrate = r.integer("bitrate").value_or(0);
    s.hls = r.flag("hls").value_or(false);
    // A listing that says nothing about its last check is taken as working.
    s.lastcheckok = r.flag("lastcheckok").value_or(true) ? 1 : 0;
    s.clickcount = r.integer("clickcount").value_or(0);
    s.curation = r.number("curation");
    s.r_nature = r.text("r_nature").value_or("");
    r.require_name("name", s.name);
    r.require_web_url("url", s.url, true);
    r.require_web_url("url_resolved", s.url_resolved, false);
    r.require_web_url("homepage", s.homepage, false);
    r.require_web_url("favicon", s.favicon, false);
    // An absent or null uuid is derived, but one that is present must be well formed: an empty
    // string is a fault. The empty bytes stored for a bad one never leave this function, because
    // the fault discards the station.
    if (auto uuid = r.text("uuid")) {
        auto bytes = parse_uuid(*uuid);
        if (!bytes) r.fail("\"uuid\" must be 32 hex digits");
        s.uuid = bytes.value_or(Bytes{});
    } else {
        // Needs url and name as read above, so it cannot move before them.
        s.uuid = derived_uuid(s.url, s.name);
    }
    // Tags may be one comma-separated string or an array of strings. The string form is trimmed by
    // split_tags, while array entries are taken as they stand apart from empty ones. Neither form
    // removes repeats.
    if (const qev::json::Value* tags = r.find("tags"); tags != nullptr && !tags->is_null()) {
        if (const std::string* text = tags->as_string()) {
            s.tags = split_tags(*text);
        } else if (const qev::json::Array* list = tags->as_array()) {
            for (const auto& tag : *list) {
                if (const std::string* t = tag.as_string()) {
                    if (!t->empty()) s.tags.push_back(*t);
                } else {
                    r.fail("\"tags\" must hold strings");
                }
            }
        } else {
            r.fail("\"tags\" must be a string or an array");
        }
    }
    if (const qev::json::Value* streams = r.find("streams");
        streams != nullptr && !streams->is_null()) {
        const qev::json::Array* list = streams->as_array();
        if (list == nullptr) r.fail("\"streams\" must be an array");
        // The null test belongs in the condition because fail only records the fault and execution
        // continues past it.
        for (size_t k = 0; list != nullptr && k < list->size(); ++k) {
            const qev::json::Object* o = (*list)[k].as_object();
            if (o == nullptr) {
                r.fail("\"streams\" must hold objects");
                break;
            }
            // A second reader applies the same field rules to the stream object. It gets the
            // station's index, so its messages begin with the same "station N: " prefix.
            StationReader sr(*o, index);
            StreamVariant v{sr.text("url", true).value_or(""), sr.text("url_resolved").value_or(""),
                            sr.text("codec").value_or(""),     sr.integer("bitrate").value_or(0),
                            sr.flag("hls").value_or(false),    sr.text("label").value_or("")};
            sr.require_web_url("url", v.url, true);
            sr.require_web_url("url_resolved", v.url_resolved, false);
            // Cuts the inner prefix at its first ": ", which is the one after the index, since
            // r.fail adds that prefix again. The result reads like: station 3: stream 1: "url" is
            // missing.
            if (sr.error())
                r.fail(fmt::format("stream {}: {}", k,
                                   sr.error()->substr(sr.error()->find(": ") + 2)));
            s.streams.push_back(std::move(v));
        }
    }
    // A listing without variants gets its own stream as the single one, with no label, so that a
    // station with a url has at least one row in station_streams.
    if (s.streams.empty() && !s.url.empty()) {
        s.streams.push_back({s.url, s.url_resolved, s.codec, s.bitrate, s.hls, ""});
    }
    if (r.error()) {
        error = *r.error();
        return std::nullopt;
    }
    return s;
}

// The closing Z is literal text and is true only because gmtime gives UTC. Fractions of a second
// are dropped.
std::string now_utc() {
    return fmt::format(
        "{:%Y-%m-%dT%H:%M:%SZ}",
        fmt::gmtime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())));
}

// Tokens of up to this many characters are answered whatever words they
// begin: the ones a listener types first, which match the most stations.
// Longer tokens are answered when the words they begin could match more
// stations than the threshold, so that no one-word search ranks a long list.
constexpr size_t answered_token_length = 3;

// One stored search: the token in the form answer_key gives it, and its station rowids in ranked
// order.
struct SearchAnswer {
    std::string token;
    std::vector<int64_t> stations;
};

// The search tokens that begin a word of the station names or tags, each
// with the range of the index's words (of any column) it begins. Tokens that
// begin the same words make the same full-text match, so they share one
// ranking.
struct TokenWords {
    // A whole word or a shorter beginning of one, cut between characters and not inside one.
    std::string token;
    // Counts code points, not bytes, so the length limit treats "kö" as two characters although it
    // takes three bytes.
    size_t characters = 0;
    // The range first to last is half open. Two tokens with the same pair begin exactly the same
    // words, which makes the pair the key for sharing a ranking.
    size_t first = 0;  // into the sorted words
    size_t last = 0;   // one past
};
struct Vocabulary {
    std::vector<std::string> words;      // every column's, ascending
    // Runs parallel to words. A row holding the word in both columns counts twice, and a word
    // found only in the country column has 0.
    std::vector<int64_t> searched_rows;  // per word: its rows in name and tags_text
    std::vector<TokenWords> tokens;      // ascending
};

// Reads the distinct words of the full-text index and derives the search tokens that begin them.
// The words come through a temporary fts5vocab table, which has a row for each term and column,
// grouped here into one row per term. The index must already be filled.
std::expected<Vocabulary, std::string> vocabulary(P::SqliteDriver& db) {
    if (auto r = db.execute_batch(
            "CREATE VIRTUAL TABLE temp.stations_vocab USING fts5vocab(main, stations_fts, col)");
        !r) {
        return std::unexpected(r.error().display());
    }
    Vocabulary v;
    std::set<std::string> searched;
    auto read = db.query(
        "SELECT term, sum(CASE WHEN col IN ('name', 'tags_text') THEN doc ELSE 0 END), "
        "max(col IN ('name', 'tags_text')) FROM temp.stations_vocab GROUP BY term ORDER BY term",
        {}, [&](const P::Row& row) {
            v.words.push_back(qev_model::catalog_rows::text_at(row, 0));
            v.searched_rows.push_back(qev_model::catalog_rows::integer_at(row, 1));
            // Only words found in a name or tag give rise to tokens. Country-only words still
            // enter v.words, so the ranges cover them.
            if (qev_model::catalog_rows::integer_at(row, 2) != 0) searched.insert(v.words.back());
        });
    (void)db.execute_batch("DROP TABLE temp.stations_vocab");
    if (!read) return std::unexpected(read.error().display());
    // The database's term order is by bytes, as std::string's.
    std::map<std::string, size_t> prefixes;  // with their characters
    // Collects the beginnings of each searched word, growing by one character at a time. The word
    // "köln" offers "k", "kö", "köl" and "köln". The map merges beginnings shared by several words
    // and keeps them sorted.
    for (const std::string& term : searched) {
        size_t characters = 0;
        for (size_t end = 0; end < term.size();) {
            size_t len = 1;
            (void)qev::utf8::decode_at(term, end, &len);
            // A decoded length of 0 still advances by one byte, so the loop always ends.
            end += len == 0 ? 1 : len;
            ++characters;
            std::string prefix = term.substr(0, end);
            // Only what the application's search would send as one token.
            const auto tokens = search_tokens(prefix);
            // A prefix that search_tokens would split or alter can never arrive as that token, so
            // an answer stored for it would not be found.
            if (tokens.size() == 1 && tokens.front() == prefix)
                prefixes.emplace(std::move(prefix), characters);
        }
    }
    // In byte order the words with one prefix stand next to each other, starting at the first word
    // not less than it. Among "jam", "jazz", "jazzy" and "jive", the token "jazz" gets first 1 and
    // last 3. A range is never empty, because each prefix was cut from one of these words.
    for (const auto& [prefix, characters] : prefixes) {
        const auto first = std::ranges::lower_bound(v.words, prefix);
        auto last = first;
        while (last != v.words.end() && last->starts_with(prefix)) ++last;
        v.tokens.push_back({prefix, characters, static_cast<size_t>(first - v.words.begin()),
                            static_cast<size_t>(last - v.words.begin())});
    }
    return v;
}

// The answers of the tokens many stations match: each the station list the
// application's own search statement gives, on the file as attached.
std::expected<std::vector<SearchAnswer>, std::string> search_answers(P::SqliteDriver& db,
                                                                     ModelContainer& container,
                                                                     int64_t answered_matches) {
    auto vocab = vocabulary(db);
    if (!vocab) return std::unexpected(vocab.error());
    auto source = P::record_source(container);
    // One count and one ranking per range of words, by its first token.
    std::map<std::pair<size_t, size_t>, std::optional<std::vector<int64_t>>> ranked;
    // Gives the ranked list for a token, or null when it has no match text or too few matches to
    // be stored. The unset entry left in the map for a null answer spares later tokens with the
    // same range a second count. The returned pointer stays valid because std::map does not move
    // its elements on insertion.
    const auto answer_of =
        [&](const TokenWords& token) -> std::expected<const std::vector<int64_t>*, std::string> {
        auto [at, fresh] = ranked.try_emplace({token.first, token.last});
        if (!fresh) return at->second ? &*at->second : nullptr;
        const std::optional<std::string> match = search_match_text(token.token);
        if (!match) return nullptr;
        int64_t matches = 0;
        auto counted = db.query("SELECT count(*) FROM stations_fts WHERE stations_fts MATCH ?",
                                {P::Value::text(*match)}, [&](const P::Row& row) {
                                    matches = qev_model::catalog_rows::integer_at(row, 0);
                                });
        if (!counted) return std::unexpected(counted.error().display());
        // Strictly more than the threshold: a token with exactly answered_matches matches gets no
        // stored answer.
        if (matches <= answered_matches) return nullptr;
        // The table is named with its "catalog" schema because this query runs on the container's
        // connection, where the file is attached, while the count above ran on db.
        auto rendered = P::render_row_query(
            "catalog.stations", station_query(BrowseRoute::search(token.token)), *source);
        if (!rendered) return std::unexpected(rendered.error().message());
        std::vector<int64_t> stations;
        auto listed =
            container.driver()->query(rendered->sql, rendered->binds, [&](const P::Row& row) {
                stations.push_back(qev_model::catalog_rows::integer_at(row, 0));
            });
        if (!listed) return std::unexpected(listed.error().display());
        at->second = std::move(stations);
        return &*at->second;
    };
    std::vector<SearchAnswer> out;
    std::set<std::string> keys;
    for (const TokenWords& token : vocab->tokens) {
        // The cheap bound is tried only on longer tokens. With a threshold of 100 and words of 60
        // and 30 rows, the bound is 90 and the token is skipped without a query. A bound above the
        // threshold proves nothing, since a station may be counted several times, so answer_of
        // still makes the exact count. That count applies to short tokens too.
        if (token.characters > answered_token_length) {
            // A station matches through one of the words at most once per
            // column: their rows bound its matches without a count.
            int64_t bound = 0;
            for (size_t i = token.first; i < token.last; ++i) bound += vocab->searched_rows[i];
            if (bound <= answered_matches) continue;
        }
        auto answer = answer_of(token);
        if (!answer) return std::unexpected(answer.error());
        if (*answer == nullptr) continue;
        // Tokens that differ in ASCII case only share one answer.
        if (!keys.insert(answer_key(token.token)).second) continue;
        // Copies the list, because other tokens with the same range may still need the one in the
        // map.
        out.push_back({answer_key(token.token), **answer});
    }
    // The loop ran in the order of the original tokens, which the conversion by answer_key may not
    // preserve. Positions in the stored summary follow this order.
    std::ranges::sort(out, {}, &SearchAnswer::token);
    return out;
}

// Counts the finished tables as the application does, through its own
// statements on the file attached read-only beside an empty listener store,
// and stores the result with the answers of the short searches, so that
// every copy shows the same counts and lists without counting or ranking
// every station at each start and keystroke.
std::expected<void, std::string> store_summary(P::SqliteDriver& db,
                                               const std::filesystem::path& file,
                                               const WriteOptions& options) {
    // This second connection reads the file by itself, so it sees only what db has committed.
    // fill_database therefore commits, and builds the indexes the queries may use, before calling
    // here.
    auto container = P::ModelContainer::open(P::StoreConfig{}, P::listener_schema(), {});
    if (!container) return std::unexpected(container.error().display());
    if (auto r = (*container)
                     ->attach_database("catalog", qev::utf8::decode_lossy(file.native()),
                                       P::catalog_schema());
        !r) {
        return std::unexpected(r.error().display());
    }
    auto counts = count_catalog(**container);
    if (!counts) return std::unexpected(counts.error().display());
    auto answers = search_answers(db, **container, options.answered_matches);
    if (!answers) return std::unexpected(answers.error());
    // Lets go of the connection attached to the file before db starts to write to it. The counts
    // and answers are already held in memory.
    container->reset();
    // Takes any expected whose error has display, discards the value and keeps the error as text,
    // so results of different types share one form of test.
    auto check = [](auto r) -> std::expected<void, std::string> {
        if (!r) return std::unexpected(r.error().display());
        return {};
    };
    if (auto r = check(db.execute_batch(stored_counts_schema)); !r) return r;
    if (auto r = check(db.execute_batch(search_answers_schema)); !r) return r;
    if (auto r = check(db.execute_batch(ranked_answers_schema)); !r) return r;
    if (auto r = check(db.begin()); !r) return r;
    // Writes one row of summary_counts. The list name groups rows, and position records each row's
    // place within its list.
    auto insert = [&](std::string_view list, size_t position,
                      const qev_model::CatalogFacet& facet) {
        return check(db.execute(
            "INSERT INTO summary_counts (list, position, key, label, count) VALUES (?, ?, ?, ?, ?)",
            {P::Value::text(std::string(list)), P::Value::integer(static_cast<int64_t>(position)),
             P::Value::text(facet.key), P::Value::text(facet.label),
             P::Value::integer(facet.count)}));
    };
    // The total is a list of one row with neither key nor label.
    if (auto r = insert("stations", 0, {"", "", counts->station_count}); !r) return r;
    for (const auto& [list, facets] : {std::pair{"countries", &counts->countries},
                                       {"tags", &counts->tags},
                                       {"languages", &counts->languages}}) {
        // Keeps the order count_catalog returned, so the position is the index in that result.
        for (size_t i = 0; i < facets->size(); ++i) {
            if (auto r = insert(list, i, (*facets)[i]); !r) return r;
        }
    }
    for (size_t i = 0; i < answers->size(); ++i) {
        const SearchAnswer& answer = (*answers)[i];
        const auto listed = static_cast<int64_t>(answer.stations.size());
        // Records how many stations the answer lists, under the same token that keys the rows
        // below.
        if (auto r = insert("searches", i, {answer.token, "", listed}); !r) return r;
        for (size_t position = 0; position < answer.stations.size(); ++position) {
            // One set of values serves both tables: the first two go to search_answers, and all
            // three to ranked_search_answers. For stations 12 and 7 in that order, the ranked rows
            // hold positions 0 and 1.
            const P::Params row{P::Value::text(answer.token),
                                P::Value::integer(answer.stations[position]),
                                P::Value::integer(static_cast<int64_t>(position))};
            if (auto r = check(db.execute(
                    "INSERT INTO search_answers (token, station) VALUES (?, ?)", {row[0], row[1]}));
                !r) {
                return r;
            }
            if (auto r = check(db.execute("INSERT INTO ranked_search_answers (token, station, "
                                          "position) VALUES (?, ?, ?)",
                                          row));
                !r) {
                return r;
            }
        }
    }
    return check(db.commit());
}

// Creates the schema and writes all stations in one transaction, then does the work that needs
// finished tables: indexes, statistics, summary and compaction. On an error it returns at once,
// and write_catalog deletes the unfinished file.
std::expected<void, std::string> fill_database(const std::filesystem::path& file,
                                               std::span<const CatalogStation> stations,
                                               const WriteOptions& options) {
    P::StoreConfig config;
    config.path = file.string();
    config.journal_mode = 0;  // one self-contained file
    auto opened = P::SqliteDriver::open(config);
    if (!opened) return std::unexpected(opened.error().display());
    P::SqliteDriver& db = **opened;
    auto check = [](std::expected<void, P::DbError> r) -> std::expected<void, std::string> {
        if (!r) return std::unexpected(r.error().display());
        return {};
    };
    if (auto r = check(db.execute_batch(catalog_tables_sql)); !r) return r;
    if (auto r = check(db.begin()); !r) return r;

    std::map<std::string, int64_t> tag_ids;
    std::map<std::string, int64_t> language_ids;
    // Gives a slug the next number from 1 on first sight and the same number afterwards: "rock",
    // "jazz", "rock" yield 1, 2, 1. The size is read before the insertion, hence the plus one.
    auto id_of = [](std::map<std::string, int64_t>& ids, const std::string& slug) {
        return ids.try_emplace(slug, static_cast<int64_t>(ids.size()) + 1).first->second;
    };
    // Tags, languages and streams hang on the uuid, so two stations with the same one would mix
    // their rows. Checking here names the station in the message.
    std::set<Bytes> seen;
    int64_t rowid = 0;
    for (const CatalogStation& s : stations) {
        if (!seen.insert(s.uuid).second) {
            return std::unexpected(fmt::format("two stations share the uuid of \"{}\"", s.name));
        }
        // Numbers the stations from 1 in list order. The same number goes into stations_fts below,
        // which is how a full-text match leads back to its station.
        ++rowid;
        auto text = [](const std::string& t) { return P::Value::text(t); };
        P::Params row{P::Value::integer(rowid),
                      P::Value::blob(s.uuid),
                      text(s.name),
                      text(s.url),
                      text(s.url_resolved),
                      text(s.homepage),
                      text(s.favicon),
                      text(s.country),
                      text(s.countrycode),
                      text(s.state),
                      text(s.languagecodes),
                      P::Value::integer(s.votes),
                      text(s.codec),
                      P::Value::integer(s.bitrate),
                      P::Value::integer(s.hls ? 1 : 0),
                      P::Value::integer(s.lastcheckok),
                      P::Value::integer(s.clickcount),
                      s.curation ? P::Value::real(*s.curation) : P::Value::null(),
                      text(s.r_nature)};
        auto inserted = db.execute(
            "INSERT INTO stations (rowid, uuid, name, url, url_resolved, homepage, favicon, "
            "country, countrycode, state, languagecodes, votes, codec, bitrate, hls, lastcheckok, "
            "clickcount, curation, r_nature) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?)",
            row);
        if (!inserted) return std::unexpected(inserted.error().display());
        // A parsed listing can repeat a tag. OR IGNORE skips a row that a uniqueness constraint
        // refuses instead of failing the whole write.
        for (const std::string& tag : s.tags) {
            auto r = db.execute("INSERT OR IGNORE INTO station_tags VALUES (?, ?)",
                                {P::Value::blob(s.uuid), P::Value::integer(id_of(tag_ids, tag))});
            if (!r) return std::unexpected(r.error().display());
        }
        // The comma-separated text stays whole in the stations row, and each code also gets its
        // own row here, so "es,ca" links the station to two languages.
        std::string codes = s.languagecodes;
        for (const std::string& code : split_tags(codes)) {
            auto r =
                db.execute("INSERT OR IGNORE INTO station_languages VALUES (?, ?)",
                           {P::Value::blob(s.uuid), P::Value::integer(id_of(language_ids, code))});
            if (!r) return std::unexpected(r.error().display());
        }
        // The index k keeps the order of the variants, with the first at 0.
        for (size_t k = 0; k < s.streams.size(); ++k) {
            const StreamVariant& v = s.streams[k];
            auto r = db.execute(
                "INSERT INTO station_streams VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {P::Value::blob(s.uuid), P::Value::integer(static_cast<int64_t>(k)), text(v.url),
                 text(v.url_resolved), text(v.codec), P::Value::integer(v.bitrate),
                 P::Value::integer(v.hls ? 1 : 0), text(v.label)});
            if (!r) return std::unexpected(r.error().display());
        }
        // Tags are joined with spaces into one text. The column names must match those that
        // vocabulary sums over, name and tags_text.
        auto fts = db.execute(
            "INSERT INTO stations_fts (rowid, name, tags_text, country) VALUES (?, ?, ?, ?)",
            {P::Value::integer(rowid), text(s.name),
             text(fmt::format("{}", fmt::join(s.tags, " "))), text(s.country)});
        if (!fts) return std::unexpected(fts.error().display());
    }
    // The slugs are written last because the maps are complete only once all stations have been
    // seen. Rows come out in slug order while the ids follow first appearance, so ids need not
    // ascend.
    for (const auto& [ids, table] : {std::pair{&tag_ids, "tags"}, {&language_ids, "languages"}}) {
        for (const auto& [slug, id] : *ids) {
            auto r = db.execute(fmt::format("INSERT INTO {} (id, slug) VALUES (?, ?)", table),
                                {P::Value::integer(id), P::Value::text(slug)});
            if (!r) return std::unexpected(r.error().display());
        }
    }
    if (auto r = check(db.commit()); !r) return r;
    // Building the indexes after the bulk insert saves updating them row by row. ANALYZE follows,
    // since it gathers statistics on the indexes too.
    if (auto r = check(db.execute_batch(catalog_indexes_sql)); !r) return r;
    if (auto r = check(db.execute_batch("ANALYZE")); !r) return r;
    if (options.summary == Summary::Stored) {
        if (auto r = store_summary(db, file, options); !r) return r;
    }
    // Runs after the commit because SQLite refuses VACUUM inside a transaction, and last so that
    // the compacted file includes the summary tables. The optimize command first merges the
    // full-text index into one segment.
    return check(
        db.execute_batch("INSERT INTO stations_fts (stations_fts) VALUES ('optimize');"
                         "VACUUM;"));
}

}  // namespace

// All or nothing: the first faulty station rejects the whole list, and the message gives its
// position counted from 0. An empty array gives an empty vector.
std::expected<std::vector<CatalogStation>, std::string> parse_station_list(std::string_view json) {
    auto value = qev::json::read(json);
    if (!value) {
        return std::unexpected(fmt::format("not readable JSON: {}", value.error().text()));
    }
    const qev::json::Array* list = value->as_array();
    if (list == nullptr)
        return std::unexpected(std::string("the station list must be a JSON array"));
    std::vector<CatalogStation> out;
    out.reserve(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        std::string error;
        auto station = read_station((*list)[i], i, error);
        if (!station) return std::unexpected(std::move(error));
        out.push_back(std::move(*station));
    }
    return out;
}

// Hashes the file in blocks of 64 KiB, so its size does not matter for memory.
std::expected<std::string, std::string> file_sha256(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("could not read {}", file.string()));
    qev::Digest sum(qev::DigestAlgorithm::sha256);
    std::array<char, 1 << 16> buffer;
    while (in) {
        in.read(buffer.data(), buffer.size());
        // The last read usually comes up short and sets the failure state, yet its bytes still
        // count. That is why gcount is used and the stream is tested only at the top of the loop.
        // A file of 100000 bytes is hashed as 65536 and then 34464.
        sum.update(std::string_view(buffer.data(), static_cast<size_t>(in.gcount())));
    }
    // Reaching the end also ends the loop, and only bad tells a real read error from it.
    if (in.bad()) return std::unexpected(fmt::format("could not read {}", file.string()));
    return sum.finish_hex();
}

// Publishes the stations into dir, creating it if needed. The order is fill, hash, size, rename,
// manifest. A failure before the rename leaves the previous database and manifest as they were.
std::expected<void, std::string> write_catalog(const std::filesystem::path& dir,
                                               std::span<const CatalogStation> stations,
                                               const WriteOptions& options) {
    // A publication is for a web server, which may run as another user: its
    // folder and files are created as other files are, under the umask.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return std::unexpected(fmt::format("could not create {}: {}", dir.string(), ec.message()));
    const std::filesystem::path target = dir / "stations.sqlite";
    // Kept in the same folder as the target so that the later rename stays within one file system
    // and can replace the old database in one step.
    const std::filesystem::path partial = dir / "stations.sqlite.new";
    // Clears what an interrupted run may have left, since the tables must be created in a new
    // file. Removing a file that does not exist is not an error.
    std::filesystem::remove(partial, ec);
    if (auto r = fill_database(partial, stations, options); !r) {
        std::filesystem::remove(partial, ec);
        return r;
    }
    // Digest and size must be taken after fill_database has returned, because its final VACUUM
    // still rewrites the file.
    auto digest = file_sha256(partial);
    if (!digest) return std::unexpected(digest.error());
    const uintmax_t size = std::filesystem::file_size(partial, ec);
    if (ec)
        return std::unexpected(
            fmt::format("could not size {}: {}", partial.string(), ec.message()));
    // Comes before the manifest is written, so a manifest with this digest appears only once the
    // database has its final name.
    std::filesystem::rename(partial, target, ec);
    if (ec)
        return std::unexpected(
            fmt::format("could not rename {}: {}", partial.string(), ec.message()));

    qevapp::Manifest described;
    // A caller that sets generated_at fixes the stamp, and the clock is read only when it is
    // empty.
    described.generated_at = options.generated_at.empty() ? now_utc() : options.generated_at;
    // Counts all stations given, including those without a stream URL.
    described.count = stations.size();
    described.artifacts.sqlite = {"stations.sqlite", *digest, static_cast<uint64_t>(size)};
    // The publisher's copy also names its source, which readers skip.
    qev::json::Value manifest = described.to_json();
    manifest.as_object()->append("source", "stations.sqlite");
    const std::string text = qev::json::write(manifest, qev::json::Layout::indented);
    if (auto r = qev::write_file_atomically(dir / "manifest.json", text, {.mode = 0666}); !r) {
        return std::unexpected(r.error().message);
    }
    return {};
}

}  // namespace qevapp::catalog_writer
