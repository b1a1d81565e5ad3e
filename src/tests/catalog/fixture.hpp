// A listener database on a temporary directory, every statement recorded,
// and small catalogs written by the catalog writer beside it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog.hpp"
#include "qev_reactive/reactive.hpp"
#include "qev_test/temp_dir.hpp"
#include "tools/catalog_writer.hpp"

namespace lirra_test {

namespace fs = std::filesystem;
using qevapp::catalog_writer::CatalogStation;

// Byte 0 is fixed and byte 15 is n, so uuid_of(1) is ab, fourteen zero bytes, 01. Equal numbers
// give equal uuids and different numbers differ in the last byte only.
inline qevapp::Bytes uuid_of(uint8_t n) {
    qevapp::Bytes uuid(16, 0);
    uuid[0] = 0xab;
    uuid[15] = n;
    return uuid;
}

// A station online with a stream URL; the test changes what it needs.
inline CatalogStation station(uint8_t n, std::string name, std::string countrycode = "DE",
                              std::vector<std::string> tags = {}) {
    CatalogStation s;
    s.uuid = uuid_of(n);
    s.name = std::move(name);
    s.url = "https://stream.example.net/" + std::to_string(n);
    s.countrycode = countrycode;
    // A code other than DE or FR gets "Elsewhere" here, but still "de" as its language below.
    s.country = countrycode == "DE" ? "Germany" : countrycode == "FR" ? "France" : "Elsewhere";
    s.languagecodes = countrycode == "FR" ? "fr" : "de";
    s.codec = "mp3";
    s.bitrate = 128;
    // Votes follow n, so station 2 has more votes than station 1 and tests can predict a ranking.
    s.votes = n;
    s.tags = std::move(tags);
    // The url is copied into the stream, so a test that changes s.url afterwards leaves the stream
    // on the old address.
    s.streams.push_back({s.url, "", "mp3", 128, false, "Main"});
    return s;
}

class CatalogTest : public ::testing::Test {
  protected:
    CatalogTest() {
        qev_persistence::StoreConfig config;
        config.path = (dir_ / "lirra.db").string();
        // The callback holds its own shared pointer to the list, so recording stays valid for as
        // long as the database keeps the callback, whatever happens to the fixture.
        config.trace = [statements = statements_](std::string_view sql) {
            statements->emplace_back(sql);
        };
        auto opened = qev_reactive::with_owner(
            owner_, [&] { return qevapp::Catalog::open(std::move(config)); });
        // GoogleTest's ASSERT macros cannot be used in a constructor; an exception stops the test
        // before it touches an unopened catalog.
        if (!opened) throw std::runtime_error(opened.error().display());
        catalog_ = std::move(*opened);
    }
    ~CatalogTest() override {
        // The catalog is released first, while the owner it was opened under still exists.
        catalog_ = {};
        qev_reactive::dispose_owner(owner_);
    }

    // Writes the stations as a catalog in its own directory; its database.
    fs::path write(const std::vector<CatalogStation>& stations, const std::string& name = "pub",
                   int64_t answered_matches = 1000) {
        const fs::path dir = dir_ / name;
        auto r = qevapp::catalog_writer::write_catalog(dir, stations,
                                                       {"2026-01-01T00:00:00Z", answered_matches});
        // Throws because ASSERT needs a function returning void, and this one returns the path.
        if (!r) throw std::runtime_error(r.error());
        return dir / "stations.sqlite";
    }
    void attach(const std::vector<CatalogStation>& stations) {
        auto r = qevapp::attach_catalog(catalog_, write(stations));
        ASSERT_TRUE(r) << r.error().display();
    }

    // The statements run from now on.
    size_t mark() const { return statements_->size(); }
    // Takes an earlier mark(): with a mark of 3 and five statements recorded, it returns copies of
    // numbers 3 and 4.
    std::vector<std::string> since(size_t mark) const {
        return {statements_->begin() + static_cast<std::ptrdiff_t>(mark), statements_->end()};
    }

    // Declaration order matters: dir_ is read from temp_, and the constructor needs the members
    // below already built. Destruction runs in reverse, so temp_ outlives the catalog whose files
    // lie in it.
    qev_test::TempDir temp_{"lirra-catalog-test"};
    fs::path dir_ = temp_.path();
    std::shared_ptr<std::vector<std::string>> statements_ =
        std::make_shared<std::vector<std::string>>();
    qev_reactive::OwnerKey owner_ = qev_reactive::create_root_owner();
    qevapp::Catalog catalog_;
};

}  // namespace lirra_test
