// The catalog writer: reproducible generated catalogs, station lists read
// from JSON, and the manifest that names the database.
#include "tools/catalog_writer.hpp"

#include <fstream>
#include <set>
#include <sstream>

#include "fixture.hpp"
#include "qev/json.hpp"

using namespace lirra_test;
namespace cw = qevapp::catalog_writer;

namespace {

// Reads in binary mode so the bytes arrive unchanged on every platform. A file that cannot be
// opened gives an empty string and no error, so the caller has to check what it makes of the text.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Adds nothing to the base fixture; it only gives these tests a suite name of their own. The
// directory, the listener database and the helpers write() and attach() come from CatalogTest.
class CatalogWriter : public CatalogTest {};

}  // namespace

TEST_F(CatalogWriter, TheSameSeedWritesTheSameCatalog) {
    // Each catalog gets its own directory, so all three files exist side by side when they are
    // compared. The first two differ in directory alone, the third in its seed.
    auto first = write(cw::generate_stations(300, 7), "a");
    auto second = write(cw::generate_stations(300, 7), "b");
    auto other = write(cw::generate_stations(300, 8), "c");
    // Equal hashes demand byte-identical database files, which is stricter than equal rows: a
    // clock reading, a path or an unstable insertion order inside the file would break this.
    EXPECT_EQ(cw::file_sha256(first), cw::file_sha256(second));
    EXPECT_NE(cw::file_sha256(first), cw::file_sha256(other));

    auto manifest = qev::json::read(read_file(dir_ / "a" / "manifest.json"));
    // Fatal, because every check below dereferences the parsed manifest.
    ASSERT_TRUE(manifest) << manifest.error().message;
    // The time is the constant that write() passes in. A manifest stamped from the clock would
    // differ from run to run.
    EXPECT_EQ(*manifest->find("generated_at")->as_string(), "2026-01-01T00:00:00Z");
    EXPECT_EQ(manifest->find("count")->as_int64(), 300);
    EXPECT_EQ(*manifest->find("source")->as_string(), "stations.sqlite");
    const qev::json::Value* sqlite = manifest->find("artifacts")->find("sqlite");
    // find() hands back a pointer that is used right below, so a missing entry must end the test
    // here.
    ASSERT_NE(sqlite, nullptr);
    EXPECT_EQ(*sqlite->find("path")->as_string(), "stations.sqlite");
    // Size and hash are taken from the file on disk after writing has finished, so the manifest
    // has to describe the final bytes, not an earlier state of the database.
    EXPECT_EQ(sqlite->find("size")->as_int64(), static_cast<int64_t>(fs::file_size(first)));
    EXPECT_EQ(*sqlite->find("sha256")->as_string(), cw::file_sha256(first).value());
    // A SHA-256 digest is 32 bytes, hence 64 hex digits.
    EXPECT_EQ(sqlite->find("sha256")->as_string()->size(), 64u);
    EXPECT_FALSE(fs::exists(dir_ / "a" / "stations.sqlite.new"));
}

TEST_F(CatalogWriter, GeneratedStationsAreVariedAndAttach) {
    // No seed is given, so this runs on the generator's default one.
    const auto stations = cw::generate_stations(2000);
    std::set<std::string> codes, codecs, labels;
    std::set<int64_t> bitrates;
    size_t hls = 0, offline = 0, several_streams = 0;
    for (const auto& s : stations) {
        // Stations carry the uuid as 16 raw bytes, not as its 36-character text.
        EXPECT_EQ(s.uuid.size(), 16u);
        EXPECT_FALSE(s.name.empty());
        EXPECT_FALSE(s.tags.empty());
        codes.insert(s.countrycode);
        codecs.insert(s.codec);
        bitrates.insert(s.bitrate);
        hls += s.hls ? 1 : 0;
        offline += s.lastcheckok == 0 ? 1 : 0;
        several_streams += s.streams.size() > 1 ? 1 : 0;
        for (const auto& v : s.streams) labels.insert(v.label);
    }
    // These are lower bounds, so the generator's mix may shift without breaking the test. Out of
    // 2000 stations, more than 50 must be HLS (2.5 %), more than 100 offline (5 %) and more than
    // 300 must have several streams (15 %).
    EXPECT_GE(codes.size(), 25u);
    EXPECT_GE(codecs.size(), 5u);
    EXPECT_GE(bitrates.size(), 6u);
    EXPECT_GT(hls, 50u);
    EXPECT_GT(offline, 100u);
    EXPECT_GT(several_streams, 300u);
    EXPECT_GE(labels.size(), 3u);

    attach(stations);
    // The expected count comes from the input: stations with an empty url are left out of the
    // catalog's station count, so comparing with stations.size() would be wrong as soon as one is
    // generated.
    const int64_t with_url = std::count_if(stations.begin(), stations.end(),
                                           [](const auto& s) { return !s.url.empty(); });
    EXPECT_EQ(catalog_.station_count.get_untracked(), with_url);
    EXPECT_GE(catalog_.countries.get_untracked().size(), 25u);
    EXPECT_GE(catalog_.tags.get_untracked().size(), 30u);
    auto streams = qevapp::station_streams(*catalog_.container, stations[0].uuid);
    ASSERT_TRUE(streams);
    EXPECT_EQ(streams->size(), stations[0].streams.size());
}

TEST_F(CatalogWriter, AStationListBecomesTheCatalog) {
    // The first station mixes the accepted spellings: a flag as 1 and another as true, tags as one
    // comma-separated string, and an unknown key with nested data that must be skipped. The second
    // has only a name, a url and its tags as an array.
    auto stations = cw::parse_station_list(R"([
      {"uuid": "96062a7b-0601-11e8-ae97-52543be04c81", "name": "Jazz Night", "url": "https://j/1",
       "countrycode": "US", "country": "The United States Of America", "languagecodes": "en",
       "votes": 12, "codec": "AAC", "bitrate": 96, "hls": 1, "lastcheckok": true,
       "curation": 0.5, "tags": "jazz, smooth jazz", "unknown": {"ignored": [1, 2]},
       "streams": [{"url": "https://j/1", "codec": "aac", "bitrate": 96, "label": "Main"},
                   {"url": "https://j/low", "bitrate": 32, "hls": false}]},
      {"name": "Plain", "url": "https://p/1", "tags": ["news"]}
    ])");
    ASSERT_TRUE(stations) << stations.error();
    ASSERT_EQ(stations->size(), 2u);
    const auto& jazz = (*stations)[0];
    // Formatting the bytes back to text shows that parsing kept all of them in order.
    EXPECT_EQ(qevapp::uuid_text(jazz.uuid), "96062a7b-0601-11e8-ae97-52543be04c81");
    EXPECT_TRUE(jazz.hls);
    EXPECT_EQ(jazz.curation, 0.5);
    // The string is split at the comma and the space after it is dropped, while the space inside
    // "smooth jazz" stays.
    EXPECT_EQ(jazz.tags, (std::vector<std::string>{"jazz", "smooth jazz"}));
    EXPECT_EQ(jazz.streams.size(), 2u);
    const auto& plain = (*stations)[1];
    EXPECT_EQ(plain.uuid.size(), 16u) << "derived from the url and name";
    // The same name and url in another list, at position 0 instead of 1 and without tags, must
    // give the same uuid. Neither the position nor the tags may enter it, or a station would
    // change identity when the list is edited.
    EXPECT_EQ(cw::parse_station_list(R"([{"name": "Plain", "url": "https://p/1"}])")->at(0).uuid,
              plain.uuid);
    // Without a "streams" key the station still gets one variant, built from its url, with codec
    // and label empty and bitrate 0.
    EXPECT_EQ(plain.streams,
              (std::vector<qevapp::StreamVariant>{{"https://p/1", "", "", 0, false, ""}}));

    attach(*stations);
    EXPECT_EQ(catalog_.station_count.get_untracked(), 2);
    auto found = qevapp::find_station(catalog_, jazz.uuid);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Jazz Night");
    EXPECT_EQ(qevapp::station_tags(*catalog_.container, jazz.uuid).value(),
              (std::vector<std::string>{"jazz", "smooth jazz"}));
}

TEST(StationList, FaultsNameTheStationAndTheField) {
    // Each pair is an input and its exact message. Stations and streams are counted from 0, so a
    // fault in the second station reads "station 1". In the raw strings \t stays a JSON escape,
    // which makes that name whitespace only, and such a name counts as empty.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"{}", "the station list must be a JSON array"},
        {"[1]", "station 0: not an object"},
        {R"([{"url": "https://u/"}])", "station 0: \"name\" is missing"},
        {R"([{"name": "a", "url": "https://u/"}, {"name": 5, "url": "https://u/"}])",
         "station 1: \"name\" must be a string"},
        {R"([{"name": "a", "url": "https://u/", "votes": 1.5}])",
         "station 0: \"votes\" must be an integer"},
        {R"([{"name": "a", "url": "https://u/", "hls": 2}])",
         "station 0: \"hls\" must be true, false, 0 or 1"},
        {R"([{"name": "a", "url": "https://u/", "uuid": "xyz"}])",
         "station 0: \"uuid\" must be 32 hex digits"},
        {R"([{"name": "a", "url": "https://u/", "tags": [1]}])",
         "station 0: \"tags\" must hold strings"},
        {R"([{"name": "a", "url": "https://u/", "name": "b"}])",
         "station 0: \"name\" appears twice"},
        {R"([{"name": "a", "url": "https://u/", "streams": [{"label": "x"}]}])",
         "station 0: stream 0: \"url\" is missing"},
        // What a listener would be offered: a name and web addresses only.
        {R"([{"name": "a", "url": "https://u/"}, {"name": "", "url": "https://u/"}])",
         "station 1: \"name\" is empty"},
        {R"([{"name": " \t ", "url": "https://u/"}])", "station 0: \"name\" is empty"},
        {R"([{"name": "a", "url": ""}])", "station 0: \"url\" is empty"},
        {R"([{"name": "a", "url": "ftp://u/live"}])",
         "station 0: \"url\" is not an http or https URL"},
        {R"([{"name": "a", "url": "https://"}])", "station 0: \"url\" is not an http or https URL"},
        {R"([{"name": "a", "url": "stream.mp3"}])",
         "station 0: \"url\" is not an http or https URL"},
        {R"([{"name": "a", "url": "https://u/", "url_resolved": "rtsp://u/live"}])",
         "station 0: \"url_resolved\" is not an http or https URL"},
        {R"([{"name": "a", "url": "https://u/", "homepage": "javascript:void 0"}])",
         "station 0: \"homepage\" is not an http or https URL"},
        {R"([{"name": "a", "url": "https://u/", "favicon": "file:///etc/passwd"}])",
         "station 0: \"favicon\" is not an http or https URL"},
        {R"([{"name": "a", "url": "https://u/", "streams": [{"url": ""}]}])",
         "station 0: stream 0: \"url\" is empty"},
        {R"([{"name": "a", "url": "https://u/",
              "streams": [{"url": "https://u/hi"}, {"url": "mms://u/lo"}]}])",
         "station 0: stream 1: \"url\" is not an http or https URL"},
        {R"([{"name": "a", "url": "https://u/", "streams": [{"url": "https://u/", "url_resolved": "u"}]}])",
         "station 0: stream 0: \"url_resolved\" is not an http or https URL"},
    };
    for (const auto& [json, error] : cases) {
        auto r = cw::parse_station_list(json);
        // Fatal, because error() may only be read from a failed result.
        ASSERT_FALSE(r) << json;
        EXPECT_EQ(r.error(), error) << json;
    }
    auto broken = cw::parse_station_list("[{\"name\": ");
    ASSERT_FALSE(broken);
    // Only the prefix is compared, since the rest of the message is the JSON parser's own wording.
    EXPECT_TRUE(broken.error().starts_with("not readable JSON: ")) << broken.error();
}

TEST_F(CatalogWriter, TwoStationsWithOneUuidAreRefused) {
    // station() derives the uuid from the number alone, so both get the same one. The names differ
    // to show which station the message picks: the second, "B".
    const std::vector<CatalogStation> stations{station(1, "A"), station(1, "B")};
    auto r = cw::write_catalog(dir_ / "dup", stations);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "two stations share the uuid of \"B\"");
    // A refused catalog must leave neither the database nor its ".new" file behind.
    EXPECT_FALSE(fs::exists(dir_ / "dup" / "stations.sqlite"));
    EXPECT_FALSE(fs::exists(dir_ / "dup" / "stations.sqlite.new"));
}
