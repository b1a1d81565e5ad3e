// The live queries behind the station lists of the Browse and Search pages
// and the two Library lists. Each is kept in step with what its page shows by
// a query memo (`watch_query`): the query is rebuilt whenever what it read
// changes, and the live query is re-targeted only when the rebuilt query
// differs from the last one. A memo lives as long as the owner current when
// it was made (the page's).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/browse_route.hpp"
#include "catalog/catalog.hpp"
#include "context/app.hpp"
#include "qev/shared_fn.hpp"
#include "qev_persistence/container/model_container.hpp"
#include "qev_persistence/live/live_query.hpp"
#include "qev_persistence/query.hpp"
#include "qev_reactive/signal.hpp"

namespace qevapp {

// The Library page's tag choice: a tag, or nothing for all records.
using TagChoice = qev::SharedFn<std::optional<std::string>()>;

// One Library list newest first ("added" or "played" descending), keeping
// only the records with a tagging of `tag` when one is given.
qev_persistence::Query library_query(LibraryList list, const std::optional<std::string>& tag);

// The stations of a fixed route: the Top case of the Browse stack, or a
// Browse page pushed for a country, genre or language (the memo keeps its
// own copy of the route).
std::shared_ptr<qev_persistence::LiveQuery> route_stations(
    const std::shared_ptr<qev_persistence::ModelContainer>& container, BrowseRoute route);

// The search results of the text signal's current value, taken untrimmed,
// using the attached catalog's stored answers.
std::shared_ptr<qev_persistence::LiveQuery> search_stations(const Catalog& catalog,
                                                            qev_reactive::Signal<std::string> text);

// A Library list, following the tag choice.
std::shared_ptr<qev_persistence::LiveQuery> library_entries(
    const std::shared_ptr<qev_persistence::ModelContainer>& container, LibraryList list,
    TagChoice tag_choice);

// The user's distinct tags in ascending byte order, read (tracked) through a
// live query of every tagging.
std::vector<std::string> library_tag_list(
    const std::shared_ptr<qev_persistence::ModelContainer>& container,
    qev_persistence::LiveQuery& taggings);

// Index 0 of the tag chooser is all tags; index i from 1 names entry i of
// `tags`; an index past the end chooses nothing.
std::optional<std::string> library_tag_at(int64_t index, const std::vector<std::string>& tags);

}  // namespace qevapp
