// Opening drivers for tests: in memory, or on a file in a fresh temporary
// directory that is removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qev_persistence/sqlite_driver.hpp"
#include "qev_test/temp_dir.hpp"

namespace driver_test {

namespace fs = std::filesystem;
using namespace qev_persistence;

using qev_test::TempDir;

inline StoreConfig memory_config() {
    StoreConfig config;
    config.path = std::nullopt;
    return config;
}

inline std::unique_ptr<SqliteDriver> open_or_fail(StoreConfig config) {
    auto driver = SqliteDriver::open(std::move(config));
    if (!driver) {
        ADD_FAILURE() << driver.error().display();
        return nullptr;
    }
    return std::move(*driver);
}

// Every row of a query, as lists of values; a failure fails the test.
inline std::vector<std::vector<Value>> rows_of(StorageDriver& driver, std::string_view sql,
                                               const Params& params = {}) {
    std::vector<std::vector<Value>> rows;
    auto result = driver.query(sql, params, [&](const Row& row) { rows.push_back(row.values()); });
    if (!result) ADD_FAILURE() << result.error().display();
    return rows;
}

// The one value of a one-row, one-column query.
inline Value single(StorageDriver& driver, std::string_view sql, const Params& params = {}) {
    auto rows = rows_of(driver, sql, params);
    if (rows.size() != 1 || rows[0].size() != 1) {
        ADD_FAILURE() << "expected one value from " << sql;
        return Value::null();
    }
    return rows[0][0];
}

}  // namespace driver_test
