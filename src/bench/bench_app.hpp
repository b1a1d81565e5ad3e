// The application's context over the benchmarks' generated catalog, as the
// program holds it once the catalog is attached: data and configuration in
// the catalog's temporary directory, the English strings, and the `App` as
// the root owner's value. A benchmark's window derives from it, so the
// context is made before the window and goes after it.
#pragma once

#include <stdlib.h>

#include <stdexcept>
#include <utility>

#include "bench/bench_support.hpp"
#include "context/app.hpp"
#include "context/strings.hpp"
#include "qev_l10n/state.hpp"
#include "qev_persistence/store_config.hpp"
#include "qev_reactive/owner.hpp"

namespace lirra_bench {

struct BenchApp {
    CatalogDir files;
    qev_reactive::OwnerKey owner = qev_reactive::create_child_owner();
    qevapp::App app;

    BenchApp() {
        ::setenv("XDG_CONFIG_HOME", (files.dir / "config").c_str(), 1);
        ::setenv("QEV_DATA_DIR", (files.dir / "data").c_str(), 1);
        qev_l10n::install_app_catalog("en", qevapp::app_catalog());
        qev_l10n::set_locale("en");
        qev_reactive::with_owner(owner, [&] {
            auto opened = qevapp::Catalog::open(qev_persistence::StoreConfig{});
            if (!opened) throw std::runtime_error(opened.error().display());
            app = qevapp::App{std::move(*opened), qevapp::CatalogSync::create(),
                              qevapp::Player::create(qevapp::default_volume)};
        });
        if (auto r = qevapp::attach_catalog(app.catalog, files.database()); !r)
            throw std::runtime_error(r.error().display());
        qev_reactive::Owner::insert_value(qev_reactive::root_owner(), app);
    }
    ~BenchApp() {
        qev_reactive::Owner::insert_value(qev_reactive::root_owner(), qevapp::App{});
        app = {};
        qev_reactive::dispose_owner(owner);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("QEV_DATA_DIR");
    }
    BenchApp(const BenchApp&) = delete;
    BenchApp& operator=(const BenchApp&) = delete;
};

}  // namespace lirra_bench
