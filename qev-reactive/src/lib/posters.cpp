// The two process-wide poster slots: a base set once and never cleared, under
// the overrides that tests push and release.
#include "qev_reactive/posters.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "qev/panic.hpp"

namespace qev_reactive {
namespace {

// Picks which poster runs a task, for main and delayed posting separately: the newest override
// still present wins, else the base, else posting panics. Posting copies the shared pointer under
// the mutex and calls the poster only after unlocking, so a poster may itself post or override
// without deadlock. The atomic flag mirrors whether a slot holds anything, which lets
// has_main_poster answer without the lock.
template <class Poster>
class Slot {
  public:
    using Shared = std::shared_ptr<const Poster>;

    void install(Poster&& poster) {
        Shared installed = std::make_shared<const Poster>(std::move(poster));
        std::lock_guard lock(mutex_);
        // The first install wins. A later poster is dropped, and since it was declared before the
        // lock, it is destroyed after unlocking.
        if (base_ != nullptr) return;
        base_ = std::move(installed);
        ready_.store(true, std::memory_order_release);
    }

    uint64_t push(Poster&& poster) {
        Shared pushed = std::make_shared<const Poster>(std::move(poster));
        std::lock_guard lock(mutex_);
        // Numbering starts at 1, which leaves 0 free to mean "no entry" in PosterOverride.
        const uint64_t entry = ++last_entry_;
        overrides_.push_back({entry, std::move(pushed)});
        ready_.store(true, std::memory_order_release);
        return entry;
    }

    void remove(uint64_t entry) {
        Shared removed;  // destroyed after the lock is released
        std::lock_guard lock(mutex_);
        // Looked up by number because overrides may end in any order: with 1 and 2 pushed,
        // removing 1 leaves 2 current, while removing 2 brings 1 back.
        auto it = std::find_if(overrides_.begin(), overrides_.end(),
                               [&](const Override& o) { return o.entry == entry; });
        if (it == overrides_.end()) return;
        removed = std::move(it->poster);
        overrides_.erase(it);
        ready_.store(base_ != nullptr || !overrides_.empty(), std::memory_order_release);
    }

    // A copy that keeps the poster alive while the caller uses it.
    Shared current() const {
        std::lock_guard lock(mutex_);
        return overrides_.empty() ? base_ : overrides_.back().poster;
    }
    bool has_current() const noexcept { return ready_.load(std::memory_order_acquire); }

  private:
    struct Override {
        uint64_t entry;
        Shared poster;
    };
    mutable std::mutex mutex_;
    Shared base_;
    std::vector<Override> overrides_;
    uint64_t last_entry_ = 0;
    std::atomic<bool> ready_{false};
};

// Never destroyed: detached threads may post during process exit.
Slot<MainPoster>& main_slot() {
    static Slot<MainPoster>& slot = *new Slot<MainPoster>();
    return slot;
}
Slot<DelayedPoster>& delayed_slot() {
    static Slot<DelayedPoster>& slot = *new Slot<DelayedPoster>();
    return slot;
}

}  // namespace

void install_main_poster(MainPoster poster) {
    main_slot().install(std::move(poster));
}

void install_delayed_poster(DelayedPoster poster) {
    delayed_slot().install(std::move(poster));
}

bool has_main_poster() noexcept {
    return main_slot().has_current();
}

void post_to_main(MainTask task) {
    // This copy keeps the poster alive through the call, even if another thread removes its
    // override meanwhile.
    const Slot<MainPoster>::Shared poster = main_slot().current();
    if (poster == nullptr)
        qev::panic("qev-reactive: no main poster installed (backend not started)");
    (*poster)(std::move(task));
}

void post_to_main_after(uint32_t delay_ms, MainTask task) {
    const Slot<DelayedPoster>::Shared poster = delayed_slot().current();
    if (poster == nullptr) {
        qev::panic("qev-reactive: no delayed poster installed (backend not started)");
    }
    (*poster)(delay_ms, std::move(task));
}

PosterOverride::PosterOverride(PosterOverride&& other) noexcept
    : main_entry_(std::exchange(other.main_entry_, 0)),
      delayed_entry_(std::exchange(other.delayed_entry_, 0)) {}

PosterOverride& PosterOverride::operator=(PosterOverride&& other) noexcept {
    if (this != &other) {
        // Entries already held must be removed first; overwriting their numbers would leave them
        // in the slots with nothing to remove them.
        release();
        main_entry_ = std::exchange(other.main_entry_, 0);
        delayed_entry_ = std::exchange(other.delayed_entry_, 0);
    }
    return *this;
}

PosterOverride::~PosterOverride() {
    release();
}

void PosterOverride::release() noexcept {
    // Zeroing the number makes a repeated release, or one on a moved-from object, do nothing.
    if (const uint64_t entry = std::exchange(main_entry_, 0)) main_slot().remove(entry);
    if (const uint64_t entry = std::exchange(delayed_entry_, 0)) delayed_slot().remove(entry);
}

PosterOverride override_posters(MainPoster main, DelayedPoster delayed) {
    PosterOverride scope;
    // An empty poster pushes nothing and leaves that slot as it was. The scope owns this entry
    // before the second push, so if that throws, its destructor removes the first.
    if (main) scope.main_entry_ = main_slot().push(std::move(main));
    if (delayed) scope.delayed_entry_ = delayed_slot().push(std::move(delayed));
    return scope;
}

}  // namespace qev_reactive
