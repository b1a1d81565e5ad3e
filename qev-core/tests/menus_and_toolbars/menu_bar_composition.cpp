// The bar a toolkit shows: standard slots filled from declared kinds, from
// title matches or from their defaults, in the order the style asks.
#include "qev_core/menu/menu_bar.hpp"
#include "shell_fixture.hpp"

namespace shell_test {
namespace {

// Without a kind the composition has only the title to go by when it looks for a standard slot.
MenuEntry menu(std::string title, std::vector<MenuEntry> children,
               std::optional<MenuKind> kind = std::nullopt) {
    return Submenu{.title = std::move(title), .children = std::move(children), .kind = kind};
}
// The item has no action, so describe prints the bare label and the expected bars need no ids.
MenuEntry item(std::string label) {
    return Item{.label = std::move(label)};
}

// Each row gives a style, the app's menus and the whole expected bar. A menu that fills no slot,
// such as Playback, lands between View and Help, while File goes ahead of Edit. A menu whose
// declared slot is already taken, or is not offered by the style, goes after Help.
TEST_F(ShellTest, ComposedBarsPlaceTheStandardMenus) {
    struct Case {
        const char* name;
        MenuStyle style;
        std::vector<MenuEntry> menus;
        std::string bar;
    };
    // The default Edit menu, shared by the rows in which no app menu takes that slot.
    const std::string edit = "Edit[Undo,Redo,-,Cut,Copy,Paste,Delete,SelectAll]";
    const std::vector<Case> cases{
        {"no menus, style 1", MenuStyle::Help, {}, edit + ",View[FullScreen],Help[About]"},
        {"no menus, style 0: Help empty, no Window",
         MenuStyle::WindowAndHelp,
         {},
         edit + ",View[FullScreen],Help[]"},
        {"a title matching Edit after normalising takes the Edit slot",
         MenuStyle::Help,
         {menu("Playback", {item("Play")}), menu("&Edit ", {item("Mine")})},
         "&Edit [Mine],View[FullScreen],Playback[Play],Help[About]"},
        {"a declared kind wins over the title; a second one goes last",
         MenuStyle::Help,
         {menu("Tools", {item("A")}, MenuKind::Edit), menu("More", {item("B")}, MenuKind::Edit),
          menu("File", {item("Open")})},
         "File[Open],Tools[A],View[FullScreen],Help[About],More[B]"},
        {"Window declared under style 1 comes last",
         MenuStyle::Help,
         {menu("Windows", {item("Tile")}, MenuKind::Window), menu("Playback", {})},
         edit + ",View[FullScreen],Playback[],Help[About],Windows[Tile]"},
        {"a Help title replaces the default and stays after the app's menus",
         MenuStyle::Help,
         {menu("help", {item("Guide")}), item("Loose"), Separator{}, menu("Playback", {})},
         edit + ",View[FullScreen],Loose,-,Playback[],help[Guide]"},
        {"style 2 places a declared slot 3 before Help; its title never matches",
         MenuStyle::UnnamedAndHelp,
         {menu("Extra", {item("X")}, MenuKind::Unnamed), menu("", {})},
         edit + ",View[FullScreen],[],Extra[X],Help[About]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(compose_menu_bar(c.style, c.menus)), c.bar);
    }
}

// The front of the bar is the default Edit menu, which has no kind. The back is the app's Windows
// menu, because the Help style has no Window slot and puts it last with its declared kind intact.
TEST_F(ShellTest, ADeclaredMenuKeepsItsKindAndDefaultsHaveNone) {
    const std::vector<MenuEntry> bar =
        compose_menu_bar(MenuStyle::Help, {menu("Windows", {}, MenuKind::Window)});
    EXPECT_EQ(std::get<Submenu>(bar.front().value).kind, std::nullopt);
    EXPECT_EQ(std::get<Submenu>(bar.back().value).kind, MenuKind::Window);
}

// The title matches the French name of the Edit slot and stays as the app wrote it, while the
// default menus take translated titles. FullScreen and About stay English here because describe
// prints the role name for an item without a label.
TEST_F(ShellTest, TitlesAreTranslatedAndMatchedInTheCurrentLocale) {
    qev_l10n::set_locale("fr");
    EXPECT_EQ(describe(compose_menu_bar(MenuStyle::Help, {menu("édition", {item("Mien")})})),
              "édition[Mien],Présentation[FullScreen],Aide[About]");
    qev_l10n::set_locale("en");
}

// Each ampersand is removed, so a doubled one leaves nothing behind. Trimming covers the
// ideographic and no-break spaces, and lower-casing reaches beyond ASCII but does not turn ß into
// ss.
TEST_F(ShellTest, NormalizedTitlesDropAmpersandsTrimAndLowerCase) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"&Edit ", "edit"}, {"E&&dit", "edit"},   {"\u3000\tÉDITION\u00a0\n", "édition"},
        {"  ", ""},         {"Straße", "straße"},
    };
    for (const auto& [title, normal] : cases) EXPECT_EQ(normalize_title(title), normal) << title;
}

}  // namespace
}  // namespace shell_test
