// What every GUI test binary sets up once and after each test.
//
// Before any test: the recording logger of the log captures takes the
// process's logger slot and the test counter takes the guard's reset hook,
// both before a toolkit run could install its own (a process keeps the first
// of each). After each test, after its fixture: the backend state is torn
// down, so that the next test starts from a fresh one and nothing one test
// leaves in it (its event sink, which may capture the finished test, and
// the tables holding its widgets) reaches another.
#include <gtest/gtest.h>

#include "lib/state/backend_state.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_test/log_capture.hpp"

namespace {

class BackendStateReset : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { qev_gtk::teardown_backend_state(); }
};

const bool installed = [] {
    { const qev_test::LogCapture claim; }
    qev_gtk::set_ffi_reset_hook(&qev_gtk_test::count_ffi_reset);
    testing::UnitTest::GetInstance()->listeners().Append(new BackendStateReset);
    return true;
}();

}  // namespace
