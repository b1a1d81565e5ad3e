// An application context on the catalog fixture's database: the thread's
// `App` is replaced by one over that catalog with a fresh player, the
// preferences file lives in a temporary configuration directory, and the
// application's catalog is installed.
#pragma once

#include <cstdlib>
#include <filesystem>

#include "catalog/fixture.hpp"
#include "context/app.hpp"
#include "context/strings.hpp"
#include "qev_l10n/state.hpp"
#include "qev_reactive/owner.hpp"

namespace lirra_test {

// Points the configuration and data directories at `dir` for a scope.
class EnvDirs {
  public:
    explicit EnvDirs(const fs::path& dir) {
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("QEV_DATA_DIR", (dir / "data").c_str(), 1);
    }
    ~EnvDirs() {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("QEV_DATA_DIR");
    }
};

class AppTest : public CatalogTest {
  protected:
    AppTest() {
        qev_l10n::install_app_catalog("en", qevapp::app_catalog());
        qev_l10n::set_locale("en");
        app_ = qev_reactive::with_owner(owner_, [&] {
            return qevapp::App{catalog_, qevapp::CatalogSync::create(),
                               qevapp::Player::create(qevapp::default_volume)};
        });
        qev_reactive::Owner::insert_value(qev_reactive::root_owner(), app_);
    }
    // The root owner outlives the test: it keeps an empty context, so that
    // nothing of this test's database is left for the thread's end.
    ~AppTest() override {
        app_ = {};
        qev_reactive::Owner::insert_value(qev_reactive::root_owner(), qevapp::App{});
    }

    EnvDirs env_{dir_};
    qevapp::App app_;
};

}  // namespace lirra_test
