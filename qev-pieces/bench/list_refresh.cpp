// Refreshing a 50,000-row list over a live query after one record changed:
// the list hands the toolkit the query's row edits, so the rows rebound are
// the rows the edits touch, not the rows on screen or in the list.
//
// A fake toolkit stands in for the list view: 30 row widgets show the top of
// the list; a full refresh rebinds every one of them, a row edit only the
// shown positions it names (GTK moves the other items along with their rows).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "qev_core/frame/core_passes.hpp"
#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_core/tree_driver/row_driver.hpp"
#include "qev_model/app_records/records.hpp"
#include "qev_model/field_ref.hpp"
#include "qev_persistence/container/listener_tables.hpp"
#include "qev_persistence/container/model_container.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/list/query_list.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_test/forwarding_toolkit.hpp"
#include "qev_test/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qev_persistence;
using qev_model::Note;
namespace tree = qev_core::tree;

constexpr uint64_t kRows = 50000;
constexpr uint64_t kShown = 30;

void RefreshAfterOneRecordChanges(benchmark::State& state) {
    const qev_test::TempDir temp("qev-list-bench");
    const fs::path& dir = temp.path();
    StoreConfig config;
    config.path = (dir / "lirra.db").string();
    auto container = *ModelContainer::open(config, listener_schema(), {});
    (void)container->driver()->execute_batch(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
        "INSERT INTO notes (id, station, text) SELECT i, x'01', printf('%05d', i) FROM n;");

    qev_test::FakeToolkit fake;
    auto toolkit = std::make_unique<qev_test::ForwardingToolkit>(fake);
    std::vector<qev_spec::ListUpdate> updates;
    toolkit->on_apply = [&](std::string_view, qev::AnyRef u) {
        if (const auto* l = u.get_if<qev_spec::ListUpdate>()) updates.push_back(*l);
    };
    tree::install_tree(std::make_unique<tree::NativeTree>(
        std::move(toolkit),
        tree::FirstRoot{fake.new_widget("window"),
                        480,
                        640,
                        std::make_shared<qev_core::layout::PassThroughLayout>(),
                        {}},
        std::make_unique<qev_core::frame::CorePasses>()));
    const auto owner = qev_reactive::create_child_owner();
    auto live = live_query<Note>(container, Query{}.order_by(OrderTerm::asc("text")));
    auto store = container->store<Note>();
    const qev_core::NodeId list = qev_reactive::with_owner(owner, [&] {
        return qev_pieces::QueryList<Note>({0, 56.0}, live,
                                           [](KeyedRow<Note>) { return qev_pieces::Label("row"); })
            .build(tree::root_node());
    });
    std::vector<tree::WidgetRef> widgets;
    for (uint64_t i = 0; i < kShown; ++i) {
        widgets.push_back(fake.new_widget("row"));
        qev_core::tree_driver::bind_row(list, widgets[i], i);
    }

    uint64_t rebound = 0, refreshes = 0, id = 1;
    using TextRef = qev_model::FieldRef<Note, std::string>;
    for (auto _ : state) {
        // One record moves from the top of the list to its end.
        updates.clear();
        TextRef::member<&Note::text>(qev_model::RecordRef<Note>::make(store, id), "text")
            .set("z" + std::to_string(id));
        (void)container->flush();
        qev_reactive::flush_effects();
        for (const auto& u : updates) {
            if (std::holds_alternative<qev_spec::list_update::Refresh>(u)) {
                ++refreshes;
                for (uint64_t i = 0; i < kShown; ++i, ++rebound)
                    qev_core::tree_driver::bind_row(list, widgets[i], i);
            } else if (const auto* r = std::get_if<qev_spec::list_update::RefreshRows>(&u)) {
                for (const auto& e : r->rows) {
                    for (uint64_t at : {e.b, e.c}) {
                        if (at >= kShown) continue;
                        qev_core::tree_driver::bind_row(list, widgets[at], at);
                        ++rebound;
                    }
                }
            }
        }
        ++id;
    }
    state.counters["rows"] = static_cast<double>(kRows);
    state.counters["rebound_per_refresh"] =
        benchmark::Counter(static_cast<double>(rebound), benchmark::Counter::kAvgIterations);
    state.counters["full_refreshes"] = static_cast<double>(refreshes);

    qev_core::tree_driver::forget_rows_of(list);
    tree::install_tree(nullptr);
    qev_reactive::dispose_owner(owner);
    live.reset();
    container.reset();
}
BENCHMARK(RefreshAfterOneRecordChanges)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
