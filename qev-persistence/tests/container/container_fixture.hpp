// Containers on temporary files, with every statement recorded through the
// driver's trace hook.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qev_persistence/container/listener_tables.hpp"
#include "qev_persistence/container/model_container.hpp"
#include "qev_persistence/sqlite_driver.hpp"
#include "qev_test/temp_dir.hpp"

namespace container_test {

namespace fs = std::filesystem;
using namespace qev_persistence;

using Statements = std::shared_ptr<std::vector<std::string>>;

// Gives a test a temporary directory and a config for one database file in it, so the container
// and a plain driver can open the same file in turn. Tests prepare the file through the plain
// driver, open the container, then read back what it left. The free functions turn query results
// into comparable values and pick schema statements out of the recorded trace.
class TempDb : public ::testing::Test {
  protected:
    StoreConfig config(const Statements& trace = nullptr) const {
        StoreConfig c;
        c.path = db_.string();
        // The lambda keeps its own shared_ptr, so the vector stays valid for as long as the driver
        // may append to it.
        if (trace) c.trace = [trace](std::string_view sql) { trace->emplace_back(sql); };
        return c;
    }

    // A driver on the test's file, for setting up and inspecting it.
    std::unique_ptr<SqliteDriver> raw_driver() const {
        auto d = SqliteDriver::open(config());
        if (!d) throw std::runtime_error(d.error().display());
        return std::move(*d);
    }

    qev_test::TempDir temp_{"qev-container-test"};
    // Members initialise in declaration order: dir_ reads temp_ and db_ reads dir_, so these three
    // lines must keep their order.
    fs::path dir_ = temp_.path();
    fs::path db_ = dir_ / "lirra.db";
};

// Every row of a query as lists of values.
inline std::vector<std::vector<Value>> rows_of(StorageDriver& driver, std::string_view sql) {
    std::vector<std::vector<Value>> rows;
    auto r = driver.query(sql, {}, [&](const Row& row) { rows.push_back(row.values()); });
    // A failing query fails the test but does not stop it; the caller gets whatever rows arrived
    // before the error.
    if (!r) ADD_FAILURE() << r.error().display();
    return rows;
}

inline std::vector<std::string> texts_of(StorageDriver& driver, std::string_view sql) {
    std::vector<std::string> out;
    for (auto& row : rows_of(driver, sql)) {
        // Only the first column counts. A value that is not text comes back in its debug form, so
        // an integer 4 reads "Int(4)".
        out.push_back(row.at(0).if_text() ? *row.at(0).if_text() : row.at(0).debug());
    }
    return out;
}

inline bool is_ddl(std::string_view sql) {
    for (std::string_view word : {"CREATE", "ALTER", "DROP"}) {
        // A plain prefix test: lower-case keywords or leading spaces would not match.
        if (sql.starts_with(word)) return true;
    }
    return false;
}

}  // namespace container_test
