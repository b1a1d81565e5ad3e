/*
 * Builds the queries behind the station and Library lists and hands them to `watch_query` as
 * closures. Signals have to be read inside those closures, since a value read beforehand would
 * stay fixed. The tag chooser takes another path: tagging ids become texts, the texts a sorted
 * list, and an index picks one entry of it.
 */
#include "pages/page_queries.hpp"

#include <algorithm>

#include "catalog/catalog.hpp"
#include "catalog/library.hpp"

namespace qevapp {

namespace P = qev_persistence;

P::Query library_query(LibraryList list, const std::optional<std::string>& tag) {
    const bool favorites = list == LibraryList::Favorites;
    P::Query query = P::Query{}.order_by(P::OrderTerm::desc(favorites ? "added" : "played"));
    if (!tag) return query;
    // A record stays when at least one of its taggings equals the tag.
    return std::move(query).filter(P::Predicate::Related{
        P::RelationQuantifier::Any,
        0,
        favorites ? "favorites" : "recents",
        "taggings",
        "taggings",
        P::Predicate::Eq{P::Value::text(*tag), "tag"},
    });
}

std::shared_ptr<P::LiveQuery> route_stations(const std::shared_ptr<ModelContainer>& container,
                                             BrowseRoute route) {
    return P::watch_query<Station>(container,
                                   [route = std::move(route)] { return station_query(route); });
}

std::shared_ptr<P::LiveQuery> search_stations(const Catalog& catalog,
                                              qev_reactive::Signal<std::string> text) {
    // Both the text and the stored answers are read here, so a change of either rebuilds the
    // query.
    return P::watch_query<Station>(catalog.container, [text, answered = catalog.answered_searches] {
        return answered.with([&](const AnsweredSearches& searches) {
            return station_query(BrowseRoute::search(text.get()), searches);
        });
    });
}

std::shared_ptr<P::LiveQuery> library_entries(const std::shared_ptr<ModelContainer>& container,
                                              LibraryList list, TagChoice tag_choice) {
    // The choice is called inside the closure, so the memo sees what it reads.
    auto build = [list, tag_choice] { return library_query(list, tag_choice()); };
    if (list == LibraryList::Favorites)
        return P::watch_query<qev_model::Favorite>(container, build);
    return P::watch_query<qev_model::Recent>(container, build);
}

std::vector<std::string> library_tag_list(const std::shared_ptr<ModelContainer>& container,
                                          P::LiveQuery& taggings) {
    const std::vector<uint64_t> ids = taggings.ids();
    std::vector<std::string> tags = tag_texts(container, ids);
    // `unique` drops only adjacent equals, hence the sort: rock, jazz, rock becomes jazz, rock.
    std::sort(tags.begin(), tags.end());
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    return tags;
}

std::optional<std::string> library_tag_at(int64_t index, const std::vector<std::string>& tags) {
    // Testing for less than 1 first keeps a negative index from becoming huge in the unsigned
    // cast.
    if (index < 1 || static_cast<uint64_t>(index) > tags.size()) return std::nullopt;
    return tags[static_cast<size_t>(index - 1)];
}

}  // namespace qevapp
