// Generational slot table: values addressed by keys of (version, index).
//
// Invariants:
// 1. No live key has version 0, so a zero key is "none".
// 2. Removing a value bumps its slot's version; a stale key never resolves,
//    also after the slot is reused.
// 3. A table whose next index would not fit in 32 bits is a programming error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "qev/panic.hpp"

namespace qev {

struct SlotKey {
    uint32_t version = 0;
    uint32_t index = 0;

    constexpr bool is_none() const noexcept { return version == 0; }
    constexpr uint64_t pack() const noexcept {
        return (static_cast<uint64_t>(version) << 32) | index;
    }
    static constexpr SlotKey unpack(uint64_t word) noexcept {
        return SlotKey{static_cast<uint32_t>(word >> 32), static_cast<uint32_t>(word)};
    }
    friend constexpr bool operator==(SlotKey, SlotKey) = default;
    friend constexpr auto operator<=>(SlotKey a, SlotKey b) noexcept {
        return a.pack() <=> b.pack();
    }
};

// Whether the tables check, in debug builds, what their unchecked lookups
// take for granted.
#ifdef NDEBUG
inline constexpr bool slot_table_checks = false;
#else
inline constexpr bool slot_table_checks = true;
#endif

// `SlotAlign` raises the alignment of each slot (e.g. to a cache line, for
// records whose hot fields should not straddle one more line than they fill).
template <class T, size_t SlotAlign = 1>
class SlotTable {
  public:
    SlotTable() = default;
    SlotTable(SlotTable&& other) noexcept
        : slots_(std::move(other.slots_)),
          slot_count_(std::exchange(other.slot_count_, 0)),
          free_(std::move(other.free_)),
          live_(std::exchange(other.live_, 0)) {
        other.slots_.clear();
        other.free_.clear();
    }
    SlotTable& operator=(SlotTable&& other) noexcept {
        if (this != &other) {
            slots_ = std::move(other.slots_);
            slot_count_ = std::exchange(other.slot_count_, 0);
            free_ = std::move(other.free_);
            live_ = std::exchange(other.live_, 0);
            other.slots_.clear();
            other.free_.clear();
        }
        return *this;
    }

    SlotKey insert(T value) { return emplace(std::move(value)); }

    // Constructs the value in its slot from `args` (no temporary to move in).
    template <class... A>
    SlotKey emplace(A&&... args) {
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            if (slots_.size() >= std::numeric_limits<uint32_t>::max()) {
                panic("qev: slot table is full (index would not fit in 32 bits)");
            }
            index = static_cast<uint32_t>(slots_.size());
            slots_.emplace_back();
            slot_count_ = index + 1;
        }
        Slot& s = slots_[index];
        s.emplace(std::forward<A>(args)...);
        ++live_;
        return SlotKey{s.version, index};
    }

    // Whether the next insertion may move the values (only one that takes a
    // new slot at full capacity does): pointers to them stay valid otherwise.
    bool insertion_may_move() const noexcept {
        return free_.empty() && slots_.size() == slots_.capacity();
    }

    bool contains(SlotKey key) const noexcept { return find(key) != nullptr; }

    T* get(SlotKey key) noexcept { return const_cast<T*>(std::as_const(*this).find(key)); }
    const T* get(SlotKey key) const noexcept { return find(key); }
    // `get` for a key that the caller knows to be live (by an invariant of
    // its own): no test in optimised builds. (A key that is not live is a
    // programming error, which debug builds stop at.)
    T& get_live(SlotKey key) noexcept {
        if constexpr (slot_table_checks) {
            if (find(key) == nullptr) panic("qev: slot table key used as live is not live");
        }
        return *slots_[key.index];
    }

    // `get` for a key that this table issued (live or since removed): no
    // bounds test, as the table never shrinks, and no flag test, as a key it
    // issued matches its slot's version only while the value it was issued
    // for is there. (A key it did not issue is a programming error, which
    // debug builds stop at.)
    T* get_issued(SlotKey key) noexcept {
        if constexpr (slot_table_checks) {
            if (key.index >= slot_count_ ||
                (slots_[key.index].version == key.version && !slots_[key.index])) {
                panic("qev: slot table key was not issued by this table");
            }
        }
        Slot& s = slots_[key.index];
        return s.version == key.version ? &*s : nullptr;
    }

    // Hints that the slot of `key` is looked up soon (for walks over linked
    // entries, which the processor cannot foresee): its first `lines` cache
    // lines (all of them by default), at most four.
    void prefetch(SlotKey key, size_t lines = 4) const noexcept {
        if (key.index >= slot_count_) return;
        const char* at = reinterpret_cast<const char*>(&slots_[key.index]);
        // (Written out: the compiler drops a loop that only gives hints.)
        if (lines > 0) __builtin_prefetch(at);
        if (slot_lines > 1 && lines > 1) __builtin_prefetch(at + 64);
        if (slot_lines > 2 && lines > 2) __builtin_prefetch(at + 128);
        if (slot_lines > 3 && lines > 3) __builtin_prefetch(at + 192);
    }

    // Removes and returns the value; nothing when the key is stale.
    std::optional<T> remove(SlotKey key) {
        if (find(key) == nullptr) return std::nullopt;
        std::optional<T> out(std::move(*slots_[key.index]));
        free_slot(key.index);
        return out;
    }

    // Removes and destroys the value in place; false when the key is stale.
    bool erase(SlotKey key) {
        if (find(key) == nullptr) return false;
        free_slot(key.index);
        return true;
    }

    // `erase` for a key that a lookup just resolved, with no removal since:
    // no second lookup. (A key that is not live is a programming error.)
    void erase_live(SlotKey key) { free_slot(key.index); }

    size_t size() const noexcept { return live_; }
    bool empty() const noexcept { return live_ == 0; }

    // Visits every live entry in index order.
    template <class F>
    void for_each(F&& f) {
        for (uint32_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i]) f(SlotKey{slots_[i].version, i}, *slots_[i]);
        }
    }
    template <class F>
    void for_each(F&& f) const {
        for (uint32_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i]) f(SlotKey{slots_[i].version, i}, *slots_[i]);
        }
    }

    // The live key at an index, if any (for code that packs only the index).
    std::optional<SlotKey> key_at(uint32_t index) const noexcept {
        if (index >= slots_.size() || !slots_[index]) return std::nullopt;
        return SlotKey{slots_[index].version, index};
    }

    void clear() {
        for (uint32_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i]) remove(SlotKey{slots_[i].version, i});
        }
    }

  private:
    // A slot: its version, then an optional value with its flag in front, so
    // that a lookup reads the version, the flag and the start of the value
    // from one place.
    class alignas(uint32_t) alignas(T) alignas(SlotAlign) Slot {
      public:
        Slot() noexcept {}
        Slot(Slot&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
            : version(other.version) {
            if (other.live_) emplace(std::move(other.value_));
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { reset(); }

        template <class... A>
        void emplace(A&&... args) {
            reset();
            ::new (static_cast<void*>(&value_)) T(std::forward<A>(args)...);
            live_ = true;
        }
        void reset() noexcept {
            if (!live_) return;
            value_.~T();
            live_ = false;
        }
        explicit operator bool() const noexcept { return live_; }
        T& operator*() noexcept { return value_; }
        const T& operator*() const noexcept { return value_; }

        uint32_t version = 1;

      private:
        bool live_ = false;
        union {
            T value_;
        };
    };

    static constexpr size_t slot_lines = (sizeof(Slot) + 63) / 64;

    void free_slot(uint32_t index) {
        Slot& s = slots_[index];
        s.reset();
        // Skip version 0 on wrap-around so that no live key is ever "none".
        if (++s.version == 0) s.version = 1;
        free_.push_back(index);
        --live_;
    }

    // (A key of version 0 fails the version test: no slot holds version 0.)
    const T* find(SlotKey key) const noexcept {
        if (key.index >= slot_count_) [[unlikely]]
            return nullptr;
        const Slot& s = slots_[key.index];
        if (s.version != key.version || !s) return nullptr;
        return &*s;
    }

    std::vector<Slot> slots_;
    // `slots_.size()`, kept so that a lookup's bounds test is one comparison.
    uint32_t slot_count_ = 0;
    std::vector<uint32_t> free_;
    size_t live_ = 0;
};

}  // namespace qev
