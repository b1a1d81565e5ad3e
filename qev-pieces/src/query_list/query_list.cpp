// The query list's steps that do not depend on the record type: the query's
// edits told to the toolkit and the row events posted to the list node.
#include "qev_pieces/list/query_list.hpp"

#include "qev_core/list/list_ops.hpp"
#include "qev_core/tree/event_pump.hpp"

namespace qev_pieces::detail {

namespace tree = qev_core::tree;

void push_query_edits(qev_persistence::LiveQuery& live, NodeId list) {
    std::optional<std::vector<qev_persistence::ListEdit>> edits = live.take_edits();
    if (!edits) {
        qev_core::list::push_list_update(list);
        return;
    }
    if (edits->empty()) return;
    std::vector<qev_spec::list_update::RowRecord> records;
    records.reserve(edits->size());
    for (const qev_persistence::ListEdit& e : *edits) records.push_back({e.kind, e.index, e.to});
    qev_core::list::push_list_props(list, std::move(records));
}

qev_persistence::ListEventSink list_event_sink() {
    return [](uint64_t list, qev_persistence::ListRowEvent event) {
        tree::NodeEvent posted = std::visit(
            [](const auto& e) -> tree::NodeEvent {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, qev_persistence::RowMoved>)
                    return tree::events::RowMoved{e.from, e.to};
                else if constexpr (std::is_same_v<E, qev_persistence::RowRemoved>)
                    return tree::events::RowRemoved{e.index};
                else
                    return tree::events::RowAction{e.row, e.action, e.edge};
            },
            event.event);
        tree::post_event(list, std::move(posted));
    };
}

}  // namespace qev_pieces::detail
