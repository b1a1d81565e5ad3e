/*
 * Stores a listener's plays, favourites, notes and tags as records in the given container, which
 * holds all the state. Record ids are derived from the station's uuid, and for tags from the text
 * as well, so a lookup by id tells whether a record exists and a repeated action finds the one
 * already there. Additions go through a store insert; removals go through the container, and a
 * failed one is logged, not returned. The live query from `user_tags` supplies ids that
 * `tag_texts` can turn into strings.
 */
#include "catalog/library.hpp"

#include <chrono>

#include "catalog/catalog.hpp"
#include "qev/log.hpp"
#include "qev/utf8.hpp"
#include "qev_model/field_ref.hpp"
#include "qev_persistence/fold.hpp"

namespace qevapp {

namespace P = qev_persistence;
using qev_model::Favorite;
using qev_model::Note;
using qev_model::Recent;
using qev_model::Tagging;

namespace {

// Whole seconds since the Unix epoch; a clock set before 1970 gives 0.
int64_t now_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // The cast drops the fraction, so 12.9 s becomes 12 and two plays within one second carry
    // equal times.
    return std::max<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count(), 0);
}

// A `StationUuid` is a span that owns nothing, so a record needs its own bytes to outlive the
// caller's buffer.
Bytes copy(StationUuid uuid) {
    return Bytes(uuid.begin(), uuid.end());
}

}  // namespace

void record_played(const std::shared_ptr<ModelContainer>& container, StationUuid uuid) {
    const uint64_t key = qev_model::station_record_id(uuid);
    const int64_t now = now_seconds();
    // A station heard before keeps its one record and just gets a new time, so it moves up the
    // list instead of appearing twice.
    if (auto recent = container->get<Recent>(key)) {
        qev_model::FieldRef<Recent, int64_t>::member<&Recent::played>(*recent, "played").set(now);
    } else {
        container->store<Recent>().insert("create", qev_model::ChangeKind::Insert, key,
                                          Recent{key, copy(uuid), now});
    }
    // Built after the write above, so that the play just recorded counts among the newest.
    auto newest =
        P::live_query<Recent>(container, P::Query{}.order_by(P::OrderTerm::desc("played")));
    // The ids are copied out first: the loop below deletes records that this live query covers,
    // and must not walk a list that changes under it.
    const std::vector<uint64_t> ids = newest->ids_untracked();
    // With 52 ids this deletes those at 50 and 51, the two oldest; with 50 or fewer it does
    // nothing.
    for (size_t i = recents_kept; i < ids.size(); ++i) {
        // A failed delete does not end the loop, and a record left over is tried again at the next
        // play.
        if (auto r = container->delete_record<Recent>(ids[i]); !r) {
            QEV_ERROR(catalog_log_target, "could not trim the recents: {}", r.error().display());
        }
    }
}

void toggle_favorite(const std::shared_ptr<ModelContainer>& container, StationUuid uuid) {
    const uint64_t key = qev_model::station_record_id(uuid);
    if (container->get<Favorite>(key)) {
        if (auto r = container->delete_record<Favorite>(key); !r) {
            QEV_ERROR(catalog_log_target, "could not remove the favorite: {}", r.error().display());
        }
        // Returns even when the delete failed, so that a favourite still present is not inserted a
        // second time.
        return;
    }
    container->store<Favorite>().insert("create", qev_model::ChangeKind::Insert, key,
                                        Favorite{key, copy(uuid), now_seconds()});
}

P::RecordRef<Note> station_note(const std::shared_ptr<ModelContainer>& container,
                                StationUuid uuid) {
    // Recents and favourites use this same id; the record type keeps them apart.
    const uint64_t key = qev_model::station_record_id(uuid);
    if (auto note = container->get<Note>(key)) return *note;
    auto store = container->store<Note>();
    store.insert("create", qev_model::ChangeKind::Insert, key, Note{key, copy(uuid), {}});
    return P::RecordRef<Note>::make(store, key);
}

void add_tag(const std::shared_ptr<ModelContainer>& container, StationUuid uuid,
             std::string_view tag) {
    // Folding comes before the id is made, so " Jazz " and "jazz" lead to one record. A tag of
    // white space alone ends up empty and is dropped.
    const std::string text = P::fold_text(qev::utf8::trim_white_space(tag));
    if (text.empty()) return;
    const uint64_t key = qev_model::tagging_record_id(uuid, text);
    if (container->get<Tagging>(key)) return;
    container->store<Tagging>().insert("create", qev_model::ChangeKind::Insert, key,
                                       Tagging{key, copy(uuid), text});
}

void remove_tag(const std::shared_ptr<ModelContainer>& container, StationUuid uuid,
                std::string_view tag) {
    // The text is neither trimmed nor folded here, so it has to be the stored form: "Jazz" would
    // not give the id made from "jazz".
    const uint64_t key = qev_model::tagging_record_id(uuid, tag);
    if (auto r = container->delete_record<Tagging>(key); !r) {
        QEV_ERROR(catalog_log_target, "could not remove the tag: {}", r.error().display());
    }
}

std::shared_ptr<P::LiveQuery> user_tags(const std::shared_ptr<ModelContainer>& container,
                                        StationUuid uuid) {
    return P::live_query<Tagging>(container,
                                  P::Query{}
                                      .filter(P::Predicate::Eq{P::Value::blob(uuid), "station"})
                                      .order_by(P::OrderTerm::asc("tag")));
}

std::vector<std::string> tag_texts(const std::shared_ptr<ModelContainer>& container,
                                   std::span<const uint64_t> ids) {
    std::vector<std::string> out;
    for (uint64_t id : ids) {
        auto tagging = container->get<Tagging>(id);
        // An id whose record is gone is skipped, so the result can be shorter than `ids` and its
        // positions need not match.
        if (!tagging) continue;
        out.push_back(
            qev_model::FieldRef<Tagging, std::string>::member<&Tagging::tag>(*tagging, "tag")
                .get());
    }
    return out;
}

}  // namespace qevapp
