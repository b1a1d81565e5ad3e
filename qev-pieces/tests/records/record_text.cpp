// A record's text field bound to a text: reading before the record exists
// answers "", an empty write makes no record, the first real text creates it,
// a record created elsewhere is found on the next read, and two bindings of
// one record follow each other's writes.
#include "qev_pieces/record_text.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "qev_model/app_records/records.hpp"
#include "qev_persistence/container/listener_tables.hpp"
#include "qev_persistence/container/model_container.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_test/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using qev_model::ChangeKind;
using qev_model::Note;
using qev_persistence::ModelContainer;

class RecordText : public ::testing::Test {
  protected:
    RecordText() {
        qev_persistence::StoreConfig config;
        config.path = (dir / "lirra.db").string();
        auto opened = ModelContainer::open(config, qev_persistence::listener_schema(), {});
        if (!opened) throw std::runtime_error(opened.error().display());
        container = std::move(*opened);
        notes = container->store<Note>();
    }
    ~RecordText() override { container.reset(); }

    // The binding of note `key`'s text; creating the note counts.
    std::shared_ptr<const qev_pieces::TextBinding> note_text(uint64_t key) {
        return qev_pieces::record_text<&Note::text>(container, key, [this, key] {
            ++created;
            insert(key, "");
            return qev_model::RecordRef<Note>::make(notes, key);
        });
    }
    void insert(uint64_t key, std::string text) {
        notes.insert("create", ChangeKind::Insert, key, Note{key, {0x01}, std::move(text)});
    }
    std::optional<std::string> stored(uint64_t key) {
        std::optional<Note> note = notes.get(key);
        if (!note) return std::nullopt;
        return note->text;
    }

    qev_test::TempDir temp{"qev-record-text"};
    fs::path dir = temp.path();
    std::shared_ptr<ModelContainer> container;
    qev_model::Store<Note> notes;
    int created = 0;
};

TEST_F(RecordText, AnAbsentRecordReadsEmptyAndOnlyARealTextCreatesIt) {
    const auto text = note_text(5);
    EXPECT_EQ(text->get_untracked(), "");
    EXPECT_EQ(text->get_tracked(), "");
    text->set("");
    EXPECT_EQ(created, 0);
    EXPECT_EQ(stored(5), std::nullopt) << "viewing and clearing write nothing";
    text->set("good jazz");
    EXPECT_EQ(created, 1);
    EXPECT_EQ(stored(5), "good jazz");
    text->set("");
    EXPECT_EQ(stored(5), "") << "an existing record takes the empty text";
    EXPECT_EQ(created, 1);
}

TEST_F(RecordText, AnExistingOrLaterRecordIsReadAndWrittenInPlace) {
    insert(1, "kept");
    const auto existing = note_text(1);
    const auto later = note_text(2);
    EXPECT_EQ(existing->get_untracked(), "kept");
    EXPECT_EQ(later->get_untracked(), "");
    insert(2, "made elsewhere");
    EXPECT_EQ(later->get_tracked(), "made elsewhere");
    existing->set("changed");
    later->set("also");
    EXPECT_EQ(stored(1), "changed");
    EXPECT_EQ(stored(2), "also");
    EXPECT_EQ(existing->get_untracked(), "changed");
    EXPECT_EQ(created, 0);
}

// Two pages of one station without a note: whichever is typed into first
// creates the note, and the other shows it and writes into it from then on,
// so the stored text is always the one typed last, whole.
TEST_F(RecordText, TwoBindingsOfAMissingRecordFollowEachOthersWrites) {
    for (const bool first_is_a : {true, false}) {
        SCOPED_TRACE(first_is_a ? "a types first" : "b types first");
        const uint64_t key = first_is_a ? 7 : 8;
        const auto a = note_text(key);
        const auto b = note_text(key);
        std::vector<std::string> shown_a, shown_b;
        // The two pages' text areas, which go with this case.
        const qev_reactive::OwnerKey pages = qev_reactive::create_root_owner();
        qev_reactive::with_owner(pages, [&] {
            qev_reactive::create_effect([&] { shown_a.push_back(a->get_tracked()); }, 0);
            qev_reactive::create_effect([&] { shown_b.push_back(b->get_tracked()); }, 0);
        });
        qev_reactive::flush_effects();
        const auto& first = first_is_a ? a : b;
        const auto& second = first_is_a ? b : a;
        auto& shown_second = first_is_a ? shown_b : shown_a;

        first->set("hello");
        qev_reactive::flush_effects();
        EXPECT_EQ(shown_second.back(), "hello") << "the other binding shows the new record";
        second->set("hello again");
        qev_reactive::flush_effects();
        EXPECT_EQ(stored(key), "hello again");
        EXPECT_EQ(first->get_untracked(), "hello again");
        first->set("x");
        qev_reactive::flush_effects();
        EXPECT_EQ(stored(key), "x");
        EXPECT_EQ(shown_second.back(), "x");
        EXPECT_EQ(shown_a.back(), shown_b.back());
        qev_reactive::dispose_owner(pages);
    }
    EXPECT_EQ(created, 2) << "one record per key";
}

}  // namespace
