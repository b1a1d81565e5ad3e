// The settings rows, their change effects and the start-up step.
#include "qev_piece_settings/settings.hpp"

#include <cstdlib>
#include <utility>
#include <vector>

#include "qev/utf8.hpp"
#include "qev_core/ambient/theme.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_l10n/state.hpp"
#include "qev_part_prefs/prefs.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/inputs.hpp"
#include "qev_pieces/tr.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_reactive/watch.hpp"

namespace qev_piece_settings {
namespace {

using qev_core::theme::ColourScheme;
using qev_pieces::tr;

// Empty until the thread's first `apply_at_start`, and never overwritten after that.
// `on_language_change` reads it to find its way back when the system language is chosen.
thread_local std::optional<std::string> startup_locale_slot;

// Any answer other than Unavailable counts as support. The question goes to the installed tree,
// and without one it panics.
bool can_switch_scheme() {
    return qev_core::tree::native_capability(
               qev_core::tree::NativeCapability::ColourSchemeSwitch) !=
           qev_core::tree::Capability::Unavailable;
}

// True when the variable is set to valid UTF-8 (an empty value included).
bool overridden_by(const char* variable) {
    const char* raw = std::getenv(variable);
    // The null test has to come first, since the validity check reads the text. "" overrides,
    // while a lone byte 0xff does not and leaves the stored value in force.
    return raw != nullptr && qev::utf8::is_valid(raw);
}

// The untracked read keeps a caller that runs inside an effect from subscribing to the locale.
std::string current_locale() {
    return qev_l10n::locale().get_untracked();
}

}  // namespace

// The match is exact and an absent value equals neither word, so "Dark", "" and a missing key all
// give 2.
int64_t theme_index(const std::optional<std::string>& stored) {
    if (stored == "light") return 0;
    if (stored == "dark") return 1;
    return 2;
}

int64_t language_index(const std::optional<std::string>& stored, LanguageList languages) {
    // An absent value becomes an empty tag, which matches no entry unless the list itself has an
    // empty tag. With the list {en, fr}, "fr" is found at i = 1 and gives 2, while "de" gives 0.
    const std::string_view tag = stored ? std::string_view(*stored) : std::string_view();
    for (size_t i = 0; i < languages.size(); ++i)
        if (languages[i].tag == tag) return static_cast<int64_t>(i) + 1;
    return 0;
}

std::optional<std::string> startup_locale() {
    return startup_locale_slot;
}

void apply_at_start(std::string_view theme_key, std::string_view locale_key) {
    // Has to precede the stored locale's application below; otherwise the slot would hold the
    // listener's choice instead of the locale to return to. Later calls keep the first value.
    if (!startup_locale_slot) startup_locale_slot = current_locale();
    if (!overridden_by("QEV_LOCALE")) {
        const std::optional<std::string> stored = qev_part_prefs::prefs_get(locale_key);
        if (stored && !stored->empty()) qev_l10n::set_locale(*stored);
    }
    // The environment is asked first, so with a valid override the tree is not consulted at all.
    if (!overridden_by("QEV_THEME") && can_switch_scheme()) {
        const std::optional<std::string> stored = qev_part_prefs::prefs_get(theme_key);
        if (stored == "dark") qev_core::theme::set_dark(ColourScheme::Dark);
        if (stored == "light") qev_core::theme::set_dark(ColourScheme::Light);
    }
}

void on_theme_change(std::string_view theme_key, int64_t index) {
    switch (index) {
        case 0:
            (void)qev_part_prefs::prefs_set(theme_key, "light");
            qev_core::theme::set_dark(ColourScheme::Light);
            return;
        case 1:
            (void)qev_part_prefs::prefs_set(theme_key, "dark");
            qev_core::theme::set_dark(ColourScheme::Dark);
            return;
        // Takes 2 and every other index, so an unexpected value means system rather than an error.
        default:
            (void)qev_part_prefs::prefs_remove(theme_key);
            qev_core::theme::set_dark(ColourScheme::System);
    }
}

void on_language_change(std::string_view locale_key, LanguageList languages, int64_t index) {
    // The lower bound is tested first, so a negative index is never cast to unsigned. With two
    // languages, 1 and 2 select entries 0 and 1; 0, 3 and -1 fall through to the system branch.
    if (index >= 1 && static_cast<uint64_t>(index) <= languages.size()) {
        const std::string_view tag = languages[static_cast<size_t>(index - 1)].tag;
        (void)qev_part_prefs::prefs_set(locale_key, tag);
        qev_l10n::set_locale(tag);
        return;
    }
    (void)qev_part_prefs::prefs_remove(locale_key);
    // If `apply_at_start` has not run on this thread there is nothing to restore, and the current
    // locale is set again.
    qev_l10n::set_locale(startup_locale_slot ? *startup_locale_slot : current_locale());
}

qev_pieces::Piece theme_row(std::string_view theme_key) {
    // Returns before any signal or watch exists, so without the switch the stored theme is not
    // even read.
    if (!can_switch_scheme()) return qev_pieces::Container(0.0, qev_pieces::Alignment::Start, {});
    const auto index =
        qev_reactive::Signal<int64_t>::create(theme_index(qev_part_prefs::prefs_get(theme_key)));
    // The signal already holds the stored choice, and the watch acts on later changes only. It
    // captures the key as a view, so the key's text must live as long as the row.
    qev_reactive::watch([index] { return index.get(); },
                        [theme_key](int64_t chosen) { on_theme_change(theme_key, chosen); },
                        qev_reactive::structural_priority);
    // The order is the index contract shared with `theme_index` and `on_theme_change`: light 0,
    // dark 1, system 2.
    std::vector<std::string> options{tr("qev-theme-light").get(), tr("qev-theme-dark").get(),
                                     tr("qev-theme-system").get()};
    return qev_pieces::FormRow(
        tr("qev-settings-theme"),
        qev_pieces::Picker(std::move(options), index, qev_spec::PickerStyle::Toggles)
            .id("theme-picker"));
}

qev_pieces::Piece language_row(std::string_view locale_key, LanguageList languages) {
    const auto index = qev_reactive::Signal<int64_t>::create(
        language_index(qev_part_prefs::prefs_get(locale_key), languages));
    qev_reactive::watch([index] { return index.get(); },
                        [locale_key, languages](int64_t chosen) {
                            on_language_change(locale_key, languages, chosen);
                        },
                        qev_reactive::structural_priority);
    // The system entry takes index 0, which is why `language_index` and `on_language_change` shift
    // the list by one.
    std::vector<std::string> options{tr("qev-theme-system").get()};
    for (const Language& language : languages) options.emplace_back(language.label);
    return qev_pieces::FormRow(
        tr("qev-settings-language"),
        qev_pieces::Picker(std::move(options), index, qev_spec::PickerStyle::Dropdown)
            .id("language-picker"));
}

qev_pieces::Piece section(std::string_view theme_key, std::string_view locale_key,
                          LanguageList languages) {
    // The rows share one label column.
    return qev_pieces::FormSection({theme_row(theme_key), language_row(locale_key, languages)});
}

}  // namespace qev_piece_settings
