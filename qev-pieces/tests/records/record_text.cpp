// A record's text field bound to a text: reading before the record exists
// answers "", an empty write makes no record, the first real text creates it,
// and a record created elsewhere is found on the next read.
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
        return qev_pieces::record_text<&Note::text>(container, key, "text", [this, key] {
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

}  // namespace
