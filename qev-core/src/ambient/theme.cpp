// The theme signal and its writers.
#include "qev_core/ambient/theme.hpp"

#include <optional>

#include "qev/panic.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_reactive/owner.hpp"

namespace qev_core::theme {
namespace {

// Keeps one appearance signal per thread and writes the toolkit's answer into it. The first
// theme_signal call asks the toolkit and creates the signal under a newly made root owner, not
// under whichever owner is current. set_dark and sync_dark ask the toolkit again, so the signal
// follows what the toolkit reports rather than what was requested.
struct ThemeState {
    std::optional<qev_reactive::Signal<Appearance>> signal;
    bool making = false;
};

ThemeState& theme_state() {
    thread_local ThemeState state;
    return state;
}

Appearance toolkit_answer() {
    return tree::with_tree([](tree::NativeTree& t) { return t.is_dark(); });
}

void store_answer(Appearance answer) {
    // An unknown answer keeps the appearance stored before.
    if (answer == Appearance::Unknown) return;
    theme_signal().set_if_changed(answer);
}

}  // namespace

qev_reactive::Signal<Appearance> theme_signal() {
    ThemeState& state = theme_state();
    if (state.signal) return *state.signal;
    if (state.making) qev::panic("reentrant init");
    state.making = true;
    // Resets the flag on exceptions too, so a failed first call does not make the next one panic.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{state.making};
    const Appearance initial = toolkit_answer();
    const qev_reactive::OwnerKey owner = qev_reactive::create_root_owner();
    state.signal = qev_reactive::with_owner(
        owner, [&] { return qev_reactive::Signal<Appearance>::create_under(owner, initial); });
    return *state.signal;
}

bool is_dark() {
    return theme_signal().get() == Appearance::Dark;
}

void set_dark(ColourScheme scheme) {
    tree::with_tree([&](tree::NativeTree& t) { t.set_colour_scheme(scheme); });
    store_answer(toolkit_answer());
}

void sync_dark() {
    store_answer(toolkit_answer());
}

}  // namespace qev_core::theme
