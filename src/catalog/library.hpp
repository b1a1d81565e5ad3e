// The listener's library in "lirra.db": recents (the newest 50 kept),
// favourites, one note per station and the listener's own tags. Records are
// keyed by the station's uuid (and the tag), so a station's record is found
// without a query and survives a new catalog copy. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qev_model/app_records/records.hpp"
#include "qev_persistence/container/model_container.hpp"
#include "qev_persistence/live/live_query.hpp"

namespace qevapp {

// The most recents kept.
inline constexpr size_t recents_kept = 50;

using StationUuid = std::span<const uint8_t>;

// Records a play now, then drops every recent past the newest 50.
void record_played(const std::shared_ptr<qev_persistence::ModelContainer>& container,
                   StationUuid uuid);
// Removes the station's favourite, or adds one added now.
void toggle_favorite(const std::shared_ptr<qev_persistence::ModelContainer>& container,
                     StationUuid uuid);
// The station's note, created empty on first use.
qev_persistence::RecordRef<qev_model::Note> station_note(
    const std::shared_ptr<qev_persistence::ModelContainer>& container, StationUuid uuid);
// Adds the tag trimmed and lower-cased; nothing for an empty or present tag.
void add_tag(const std::shared_ptr<qev_persistence::ModelContainer>& container, StationUuid uuid,
             std::string_view tag);
// Removes the tagging of exactly this (stored) tag text.
void remove_tag(const std::shared_ptr<qev_persistence::ModelContainer>& container, StationUuid uuid,
                std::string_view tag);
// The station's taggings, by tag.
std::shared_ptr<qev_persistence::LiveQuery> user_tags(
    const std::shared_ptr<qev_persistence::ModelContainer>& container, StationUuid uuid);
// The tag texts of the taggings that exist among `ids`, in their order
// (tracked reads of each tag).
std::vector<std::string> tag_texts(
    const std::shared_ptr<qev_persistence::ModelContainer>& container,
    std::span<const uint64_t> ids);

}  // namespace qevapp
