// Label records on real GTK labels: the attribute list of a plain label, the
// markup of a styled one, and the moves between the two forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qev_gtk/object_ref.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "text/label_style.hpp"

namespace {

using qev_gtk::text::LabelFont;
using qev_gtk::text::LabelStyleChange;
using qev_gtk::text::Rgba;
using qev_gtk::text::TextRun;

// One line per attribute: "<type> <value>".
std::vector<std::string> attributes_of(GtkWidget* label) {
    std::vector<std::string> lines;
    // The label keeps ownership of this list, so it is not released here.
    PangoAttrList* list = gtk_label_get_attributes(GTK_LABEL(label));
    // A label without a list gives the same empty result as one with an empty list. A test that
    // needs to tell them apart has to look at the pointer itself.
    if (!list) return lines;
    // This returns a new list of copied attributes, so each attribute and the list nodes must be
    // freed. The lines keep the list's order, and the tests compare that order too.
    GSList* attributes = pango_attr_list_get_attributes(list);
    for (GSList* item = attributes; item; item = item->next) {
        auto* attribute = static_cast<PangoAttribute*>(item->data);
        std::string line;
        // The type decides which struct the attribute really is, so each cast below is valid only
        // under its own case.
        switch (attribute->klass->type) {
            case PANGO_ATTR_FAMILY:
                line =
                    std::string("family ") + reinterpret_cast<PangoAttrString*>(attribute)->value;
                break;
            case PANGO_ATTR_FONT_FEATURES:
                line = std::string("features ") +
                       reinterpret_cast<PangoAttrFontFeatures*>(attribute)->features;
                break;
            case PANGO_ATTR_FOREGROUND: {
                // Pango colour channels run from 0 to 65535.
                const PangoColor& c = reinterpret_cast<PangoAttrColor*>(attribute)->color;
                line = "foreground " + std::to_string(c.red) + " " + std::to_string(c.green) + " " +
                       std::to_string(c.blue);
                break;
            }
            case PANGO_ATTR_SIZE:
                line = "size " + std::to_string(reinterpret_cast<PangoAttrSize*>(attribute)->size);
                break;
            default: {
                // Indexed by PangoAttrType, where style is 3 and weight is 4. The family slot
                // stays blank because family has its own case. The alpha type lies beyond the
                // table, so it is tested before the table is read.
                const char* names[] = {"", "", "", "style", "weight"};
                const int type = attribute->klass->type;
                const char* name = type == PANGO_ATTR_FOREGROUND_ALPHA ? "alpha"
                                   : type < 5                          ? names[type]
                                                                       : "other";
                // Style, weight and foreground alpha all store an integer. An attribute with
                // another kind of value needs its own case before a test can expect it.
                line = std::string(name) + " " +
                       std::to_string(reinterpret_cast<PangoAttrInt*>(attribute)->value);
            }
        }
        lines.push_back(line);
        // Destroyed only after the line is built, because the family and feature strings belong to
        // the attribute.
        pango_attribute_destroy(attribute);
    }
    g_slist_free(attributes);
    return lines;
}

// Gives each test a new, empty label with no style set on it, and holds the reference that keeps
// the label alive without a parent.
class GtkLabelStyle : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        // A new widget has a floating reference. Sinking it makes an owned one, which adopt()
        // takes over without adding another.
        label_ =
            qev_gtk::ObjectRef<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_label_new(""))));
    }
    GtkWidget* label() { return label_.get(); }
    qev_gtk::ObjectRef<GtkWidget> label_;
};

// Builds a font from the style's number, with the other fields left at their defaults.
LabelFont preset(uint64_t number) {
    LabelFont font;
    font.preset = static_cast<qev_spec::TextStyle>(number);
    return font;
}

TEST_F(GtkLabelStyle, PlainLabelsGetTheirFontAndColourAsAttributes) {
    // Preset 12 takes its family and size from the font itself, so 10 points become 10240 Pango
    // units.
    LabelFont family = preset(12);
    family.family = "Serif";
    family.size = 10;
    family.italic = true;
    family.tabular_numbers = true;
    LabelFont thin = preset(4);
    // An explicit weight index replaces the preset's own weight: index 1 gives 100 where preset 4
    // alone gives 600.
    thin.weight = 1;
    struct Case {
        const char* name;
        LabelFont font;
        std::optional<Rgba> colour;
        std::vector<std::string> expected;
    };
    // Sizes are points times 1024, so 13 becomes 13312. Style 2 is Pango's italic. Colour channels
    // are clamped and rounded: 0.5 of 65535 is 32767.5 and becomes 32768, and -2 becomes 0. An
    // opaque colour adds no alpha attribute, and an alpha of zero is expected as 1, not 0.
    const Case cases[] = {
        {"body preset", preset(6), std::nullopt, {"size 13312", "weight 400"}},
        {"preset 4", preset(4), std::nullopt, {"size 13312", "weight 600"}},
        {"preset 4 thin", thin, std::nullopt, {"size 13312", "weight 100"}},
        {"family, italic, tabular",
         family,
         std::nullopt,
         {"family Serif", "size 10240", "weight 400", "style 2", "features tnum 1"}},
        {"opaque colour",
         preset(6),
         Rgba{1.0, 0.5, -2, 1},
         {"size 13312", "weight 400", "foreground 65535 32768 0"}},
        {"transparent colour",
         preset(6),
         Rgba{0, 0, 0, 0},
         {"size 13312", "weight 400", "foreground 0 0 0", "alpha 1"}},
        {"half alpha",
         preset(6),
         Rgba{0, 0, 0, 0.5},
         {"size 13312", "weight 400", "foreground 0 0 0", "alpha 32768"}},
    };
    // The same label serves all the rows, so each row also checks that the one before it left
    // nothing behind, such as the family and italic style before the colour rows.
    for (const Case& c : cases) {
        qev_gtk::text::set_label_style(label(), LabelStyleChange{c.font, c.colour});
        EXPECT_EQ(attributes_of(label()), c.expected) << c.name;
    }
}

TEST_F(GtkLabelStyle, AFreshLabelStartsFromTheBodyPreset) {
    qev_gtk::text::set_label_text(label(), "Hello", {});
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label())), "Hello");
    // Setting text alone is enough to give the label the default font: 13 points at weight 400.
    EXPECT_EQ(attributes_of(label()), (std::vector<std::string>{"size 13312", "weight 400"}));
    EXPECT_EQ(qev_gtk::text::label_markup(label()), std::nullopt);
    // This label has never been passed to a text or style function, unlike the fixture's label,
    // which has by now. Neither has markup to report.
    GtkWidget* never_styled = GTK_WIDGET(g_object_ref_sink(gtk_label_new("x")));
    EXPECT_EQ(qev_gtk::text::label_markup(never_styled), std::nullopt);
    g_object_unref(never_styled);
}

TEST_F(GtkLabelStyle, RunsMakeTheLabelStyledAndAnEmptyListMakesItPlainAgain) {
    TextRun bold;
    // Offsets are half open, so 0 to 5 covers exactly "Hello".
    bold.start = 0;
    bold.end = 5;
    bold.font.weight = 6;
    qev_gtk::text::set_label_style(label(), LabelStyleChange{preset(2), Rgba{1, 0, 0, 1}});
    qev_gtk::text::set_label_text(label(), "Hello world", {bold});

    // The label's own font and colour go on the outer span, with preset 2 giving 17 * 1024 =
    // 17408. The run adds only its bold tag inside.
    const std::string styled =
        "<span size=\"17408\" weight=\"400\" foreground=\"#ff0000\"><b>Hello</b> world</span>";
    EXPECT_EQ(qev_gtk::text::label_markup(label()), styled);
    // GTK's label property holds the markup source, while the text below it is what remains once
    // the markup is parsed.
    EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(label())), styled.c_str());
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label())), "Hello world");
    // The outer span now carries the font and colour, so the attribute list of the plain form has
    // to be gone.
    EXPECT_EQ(gtk_label_get_attributes(GTK_LABEL(label())), nullptr);

    // A font change keeps the runs and rebuilds the markup at the new size.
    qev_gtk::text::set_label_style(label(), LabelStyleChange{preset(0), std::nullopt});
    // Preset 0 is 26 points, and 26 * 1024 = 26624. The red stays because a change with no colour
    // entry leaves the colour as it was.
    EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(label())),
                 "<span size=\"26624\" weight=\"400\" foreground=\"#ff0000\"><b>Hello</b> "
                 "world</span>");

    // Back to plain with the same visible text: nothing of the markup stays.
    qev_gtk::text::set_label_text(label(), "Hello world", {});
    EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(label())));
    EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(label())), "Hello world");
    // The font and colour last set move back from the outer span into attributes.
    EXPECT_EQ(attributes_of(label()),
              (std::vector<std::string>{"size 26624", "weight 400", "foreground 65535 0 0"}));
    EXPECT_EQ(qev_gtk::text::label_markup(label()), std::nullopt);
    const auto record = qev_gtk::text::label_record(label());
    ASSERT_TRUE(record);
    // The record of a plain label holds no styled content but keeps the font.
    EXPECT_FALSE(record->content);
    EXPECT_EQ(record->font, preset(0));
}

TEST_F(GtkLabelStyle, ColourRemovalAndEqualTextLeaveTheLabelAlone) {
    // The empty first field leaves the font alone, so the label stays on the body preset.
    qev_gtk::text::set_label_style(label(), LabelStyleChange{std::nullopt, Rgba{0, 0, 1, 1}});
    qev_gtk::text::set_label_text(label(), "same", {});
    int notifications = 0;
    // Connected after the first text is set, so that only later changes are counted. The plus sign
    // turns the lambda into the function pointer that G_CALLBACK can cast.
    g_signal_connect(
        label(), "notify::label",
        G_CALLBACK(+[](GObject*, GParamSpec*, gpointer count) { ++*static_cast<int*>(count); }),
        &notifications);
    qev_gtk::text::set_label_text(label(), "same", {});
    EXPECT_EQ(notifications, 0);
    // A typed empty optional asks for the colour to be removed, whereas a bare std::nullopt in
    // this place would mean no change to it.
    qev_gtk::text::set_label_style(label(), LabelStyleChange{std::nullopt, std::optional<Rgba>{}});
    EXPECT_EQ(attributes_of(label()), (std::vector<std::string>{"size 13312", "weight 400"}));
    // The handler points at a local variable and the label outlives this function, so it must be
    // disconnected before the test returns.
    g_signal_handlers_disconnect_by_data(label(), &notifications);
}

TEST_F(GtkLabelStyle, PayloadsAreReadOnlyAsTheirExactTypes) {
    const LabelFont font = preset(3);
    // One default run makes the list non-empty, so the comparison below cannot pass on the empty
    // list returned for a wrong type.
    const std::vector<TextRun> runs{TextRun{}};
    const std::string other = "not a font";
    EXPECT_EQ(qev_gtk::text::label_font_from(qev::AnyRef::to(font)), font);
    EXPECT_EQ(qev_gtk::text::label_font_from(qev::AnyRef::to(other)), std::nullopt);
    EXPECT_EQ(qev_gtk::text::label_font_from(qev::AnyRef{}), std::nullopt);
    EXPECT_EQ(qev_gtk::text::text_runs_from(qev::AnyRef::to(runs)), runs);
    // A payload of the wrong type gives an empty list here, where label_font_from() gives no value
    // at all.
    EXPECT_TRUE(qev_gtk::text::text_runs_from(qev::AnyRef::to(font)).empty());
}

}  // namespace

namespace {

TEST_F(GtkLabelStyle, AFamilyWithMarkupCharactersStillShowsTheStyledText) {
    LabelFont font = preset(12);
    // The name contains all five characters that markup escapes. Unescaped, they would break the
    // span's attribute and GTK would refuse the whole markup.
    font.family = "Odd \"Sans\" <1> & 'co'";
    font.size = 11;
    TextRun bold;
    bold.end = 5;
    bold.font.weight = 6;
    qev_gtk::text::set_label_style(label(), LabelStyleChange{font, std::nullopt});
    qev_gtk::text::set_label_text(label(), "Hello <world>", {bold});
    // The visible text is right only if both the family and the text's own angle brackets were
    // escaped.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label())), "Hello <world>");
    EXPECT_TRUE(gtk_label_get_use_markup(GTK_LABEL(label())));
}

}  // namespace
