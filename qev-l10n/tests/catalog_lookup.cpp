// Lookup order across catalogs, bundle choice inside one map, missing ids,
// the pseudo-locale, isolation marks and the core catalog itself.
#include <gtest/gtest.h>

#include "qev_ftl/parser.hpp"
#include "qev_l10n/catalog.hpp"
#include "qev_l10n/tags.hpp"
#include "qev_test/log_capture.hpp"

namespace {

using namespace qev_l10n;

// Sets neither the fallback locale nor any named catalog; both stay as Catalogs creates them.
Catalogs catalogs_with_app(const ResourceTable& app) {
    Catalogs c;
    c.core_bundles = build_bundle(core_catalog());
    c.app_bundles = build_bundle(app);
    return c;
}

TEST(CatalogLookup, OrderOfCatalogsAndLocales) {
    // qev-cancel is also a core id, so this table can show which catalog wins; app-title exists
    // only in the application.
    Catalogs c = catalogs_with_app({{"en", "app-title = Lirra\nqev-cancel = Stop\n"}});
    // xx has no bundle in either catalog and ends at the core's English text. An id found nowhere
    // comes back between U+27E8 and U+27E9, and under en-XA it stays unaltered, while a found text
    // such as OK is accented and lengthened.
    struct Case {
        const char* locale;
        const char* id;
        const char* text;
    } cases[] = {
        // The application lacks qev-ok: the core's French text by primary subtag.
        {"fr-CA-u-nu-latn", "qev-ok", "OK"},
        {"fr-CA-u-nu-latn", "qev-yes", "Oui"},
        // The application's English text beats the core's French one.
        {"fr", "qev-cancel", "Stop"},
        {"fr", "app-title", "Lirra"},
        {"de", "qev-quit", "Beenden"},
        {"xx", "qev-quit", "Quit"},
        {"fr", "nope", "\u27E8nope\u27E9"},
        {"fr", "settings::title", "\u27E8settings::title\u27E9"},
        {"en-XA", "qev-ok", "\u00D3K \u30FB\u30ED\u30F3\u30B0"},
        {"en-XA", "nope", "\u27E8nope\u27E9"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(lookup(c, k.locale, k.id, {}), k.text) << k.locale << " " << k.id;
    }
}

TEST(CatalogLookup, IsolatedArgumentsAndTheirRemoval) {
    Catalogs c = catalogs_with_app({});
    auto text =
        lookup(c, "en", "qev-quit-app", qev_ftl::Arguments().set("app", std::string("Lirra")));
    // U+2068 and U+2069 are the Unicode marks that isolate the direction of the inserted text from
    // the text around it.
    EXPECT_EQ(text, "Quit \u2068Lirra\u2069");
    EXPECT_EQ(strip_isolation_marks(text), "Quit Lirra");
    EXPECT_EQ(lookup(c, "de", "qev-quit-app", qev_ftl::Arguments().set("app", std::string("L"))),
              "\u2068L\u2069 beenden");
}

TEST(FallbackChain, ChoosesOneBundlePerMap) {
    // There is no plain zh bundle here, so cutting the tag to its language would find nothing.
    // zh-SG is normally written in Simplified script like zh-CN and may use its text; zh-HK is
    // normally Traditional and may not.
    BundleMap zh = build_bundle({{"zh-CN", "m = cn\n"}});
    EXPECT_EQ(fallback_chain(zh, "zh-Hans-CN", "m", {}), "cn");
    EXPECT_EQ(fallback_chain(zh, "zh-SG-u-nu-latn", "m", {}), "cn");
    EXPECT_EQ(fallback_chain(zh, "zh-HK", "m", {}), std::nullopt);

    // The bundle is chosen before the message is looked up. For pt-BR the search therefore ends
    // without trying pt, though pt has m; pt-PT has no bundle of its own and gets pt.
    BundleMap pt = build_bundle({{"pt-BR", "other = x\n"}, {"pt", "m = pt\n"}});
    EXPECT_EQ(fallback_chain(pt, "pt-BR", "m", {}), std::nullopt);  // pt-BR is chosen and lacks it
    EXPECT_EQ(fallback_chain(pt, "pt-PT", "m", {}), "pt");

    // A dot in the id addresses an attribute. The message bare has an attribute but no text of its
    // own, so asking for it by its plain id finds nothing.
    BundleMap attrs =
        build_bundle({{"en", "menu = Menu\n    .tooltip = Tip\nbare =\n    .a = A\n"}});
    EXPECT_EQ(fallback_chain(attrs, "en", "menu.tooltip", {}), "Tip");
    EXPECT_EQ(fallback_chain(attrs, "en", "menu.missing", {}), std::nullopt);
    EXPECT_EQ(fallback_chain(attrs, "en", "bare", {}), std::nullopt);  // no value
    EXPECT_EQ(fallback_chain(BundleMap{}, "en", "menu", {}), std::nullopt);

    // Two resources for one tag go into the same bundle, and the later definition replaces the
    // earlier one.
    BundleMap twice = build_bundle({{"en", "m = first\n"}, {"en", "m = second\n"}});
    EXPECT_EQ(fallback_chain(twice, "en", "m", {}), "second");
}

TEST(NamedCatalogs, NamespaceAddressesOnlyItsCatalog) {
    Catalogs c = catalogs_with_app({{"en", "title = App title\n"}});
    TrCatalog settings{
        "settings", "en", {{"en", "title = Settings\n"}, {"de", "title = Einstellungen\n"}}};
    // de-AT is served by the de resource; ja has none and gets the catalog's own fallback, en.
    EXPECT_EQ(format_in_catalog(c, settings, "de-AT", "title", {}), "Einstellungen");
    EXPECT_EQ(format_in_catalog(c, settings, "ja", "title", {}), "Settings");
    EXPECT_EQ(format_in_catalog(c, settings, "en", "nope", {}), "\u27E8settings::nope\u27E9");
    // The prefixed id resolves only because the calls above have registered the catalog; a lookup
    // alone is not given the settings object.
    EXPECT_EQ(lookup(c, "de", "settings::title", {}), "Einstellungen");
    EXPECT_EQ(c.named.size(), 1u);  // registered once, by identity
    format_in_catalog(c, settings, "en", "title", {});
    EXPECT_EQ(c.named.size(), 1u);

    // A different object under the same name becomes a second entry. The prefix then fits two
    // catalogs, and the lookup reports a miss instead of picking one.
    TrCatalog same_name{"settings", "en", {{"en", "title = Other\n"}}};
    format_in_catalog(c, same_name, "en", "title", {});
    EXPECT_EQ(lookup(c, "en", "settings::title", {}), "\u27E8settings::title\u27E9");  // ambiguous
}

TEST(BuildBundle, SyntaxErrorsAreCountedInOneWarning) {
    qev_test::LogCapture capture;
    // The broken line costs only itself: the messages before and after it still load.
    BundleMap map = build_bundle({{"en", "ok = fine\nbroken\nalso = fine\n"}});
    EXPECT_EQ(capture.messages("qev_l10n"),
              std::vector<std::string>{"qev-l10n: en: 1 syntax error(s)"});
    EXPECT_EQ(fallback_chain(map, "en", "also", {}), "fine");
    // Drops the expected warning, so that the check below sees only what the core build and the
    // missed lookup log.
    capture.clear();
    Catalogs c = catalogs_with_app({});
    lookup(c, "en", "nope", {});
    EXPECT_TRUE(capture.records().empty());  // the core catalog parses cleanly; misses log nothing
}

TEST(CoreCatalog, EveryLocaleDefinesTheSameKeys) {
    BundleMap core = build_bundle(core_catalog());
    // This count and the one for keys are fixed, so adding a core locale or message means changing
    // them here too.
    ASSERT_EQ(core.size(), 7u);
    const auto& english = core.at("en");
    std::vector<std::string> keys;
    // std::get throws on any entry that is not a message, so a term or standalone comment in the
    // first core resource would fail this test.
    for (const auto& entry : qev_ftl::parse_resource(core_catalog()[0].source).body) {
        keys.push_back(std::get<qev_ftl::Message>(entry).id.name);
    }
    ASSERT_EQ(keys.size(), 44u);
    for (const auto& [tag, bundle] : core) {
        for (const auto& key : keys) {
            EXPECT_TRUE(bundle.has_message(key)) << tag << " " << key;
        }
    }
    (void)english;
    Catalogs c;
    // core is emptied by the move and must not be used below.
    c.core_bundles = std::move(core);
    struct Case {
        const char* locale;
        const char* id;
        const char* text;
    } rows[] = {
        {"es", "qev-cancel", "Cancelar"},
        {"ja", "qev-cancel", "キャンセル"},
        {"zh", "qev-cancel", "取消"},
        {"ar", "qev-cancel", "إلغاء"},
    };
    for (const auto& r : rows) EXPECT_EQ(lookup(c, r.locale, r.id, {}), r.text);
}

TEST(Tags, NormaliseCutAndNegotiate) {
    // Every underscore is replaced, even in the encoding suffix, and the suffix itself is not cut
    // off.
    EXPECT_EQ(normalize_tag("fr_FR.UTF_8"), "fr-FR.UTF-8");
    EXPECT_EQ(strip_unicode_ext("de-DE-u-ca-buddhist"), "de-DE");
    EXPECT_EQ(primary_subtag("de-DE"), "de");
    BundleMap en = build_bundle({{"en", "m = x\n"}});
    BundleMap de = build_bundle({{"de", "m = x\n"}});
    using V = std::vector<std::string>;
    // fr_FR finds nothing in an English-only map, so the second candidate is tried; it matches
    // through en.
    EXPECT_EQ(negotiate(V{"fr_FR", "en_US"}, en), "en-US");
    EXPECT_EQ(negotiate(V{"de"}, en), std::nullopt);
    EXPECT_EQ(negotiate(V{"en-XA"}, BundleMap{}), "en-XA");
    EXPECT_EQ(negotiate(V{"fr-XA"}, en), "fr-XA");
    EXPECT_EQ(negotiate(V{"de-DE-u-ca-buddhist"}, de), "de-DE-u-ca-buddhist");
    // Only the ending is checked, so nothing has to stand before the hyphen; XA without it is an
    // ordinary tag.
    EXPECT_EQ(negotiate(V{"-XA"}, en), "-XA");
    EXPECT_EQ(negotiate(V{"XA"}, en), std::nullopt);
    EXPECT_EQ(negotiate(V{}, en), std::nullopt);
}

}  // namespace
