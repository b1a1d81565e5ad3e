// `record_text`: the text binding of a text field or area that edits a
// string field of a stored record in place, where the record may not exist
// yet.
//
// Reading answers the field of the record with the key (which the container
// loads when its store does not hold it), or "" while there is no such
// record; the record is looked up again on each read until it is found, and
// a tracked read while it is missing depends on the record's creation, so a
// record another binding or page creates meanwhile is shown at once and
// written in place, never created a second time over it. Writing sets the
// field; with no record yet, an empty text writes nothing and any other text
// first creates the record through `create`.
//
// Part of the pieces over the persistence layer (the target
// `qev_pieces_query_list`).
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "qev/shared_fn.hpp"
#include "qev_model/field_ref.hpp"
#include "qev_model/record_binding.hpp"
#include "qev_persistence/container/model_container.hpp"
#include "qev_pieces/inputs.hpp"

namespace qev_pieces {

namespace detail {

template <qev_persistence::TableRecord T, auto Member>
class RecordText final : public TextBinding {
  public:
    using Field = qev_model::FieldRef<T, std::string>;
    using Create = qev::SharedFn<qev_model::RecordRef<T>()>;

    RecordText(std::shared_ptr<qev_persistence::ModelContainer> container, uint64_t key,
               Create create)
        : container_(std::move(container)), key_(key), create_(std::move(create)) {}

    std::string get_untracked() const override {
        const Field* field = existing();
        return field ? field->get_untracked() : std::string();
    }
    std::string get_tracked() const override {
        const Field* field = existing();
        if (field == nullptr) {
            qev_model::track_watch(container_->store<T>().record_watch_key(key_));
            return std::string();
        }
        return field->get();
    }
    void set(std::string text) const override {
        const Field* field = existing();
        if (field == nullptr) {
            if (text.empty()) return;
            field_.emplace(Field::template member<Member>(create_(), name_));
            field = &*field_;
        }
        field->set(std::move(text));
    }

  private:
    // The field of the record as it is now: a record removed since the
    // field was taken is looked up again (the container may load it back).
    const Field* existing() const {
        if (!field_ || !field_->record().exists()) {
            field_.reset();
            if (std::optional<qev_model::RecordRef<T>> record = container_->get<T>(key_))
                field_.emplace(Field::template member<Member>(std::move(*record), name_));
        }
        return field_ ? &*field_ : nullptr;
    }

    static constexpr std::string_view name_ = qev_model::field_name_of<Member>();

    std::shared_ptr<qev_persistence::ModelContainer> container_;
    uint64_t key_;
    Create create_;
    mutable std::optional<Field> field_;
};

}  // namespace detail

// The binding of the string member `Member` (the field its record's field
// table names) of the record with `key`; `create` makes the record and
// answers a reference to it.
template <auto Member, class T = typename qev_model::MemberOf<decltype(Member)>::Record>
requires std::same_as<typename qev_model::MemberOf<decltype(Member)>::Value, std::string>
    std::shared_ptr<const TextBinding> record_text(
        std::shared_ptr<qev_persistence::ModelContainer> container, uint64_t key,
        std::type_identity_t<qev::SharedFn<qev_model::RecordRef<T>()>> create) {
    return std::make_shared<detail::RecordText<T, Member>>(std::move(container), key,
                                                           std::move(create));
}

}  // namespace qev_pieces
