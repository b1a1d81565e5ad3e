/*
 * Packs record keys into 64-bit ids and unpacks them again. A numeric key is its own id, with
 * `INTERNED_KEY_BIT` clear; other keys are stored once in a process-wide table, and their id is
 * the table index with that bit set. Entries stay in place once added, so an id keeps its meaning
 * for the life of the process but means nothing in another one. The uuid helpers convert between
 * 16 bytes and the integer the keys hold.
 */
#include "qev_model/record_key.hpp"

#include <fmt/format.h>

#include <exception>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "qev/hash.hpp"
#include "qev/panic.hpp"

namespace qev_model {

namespace {

// Folds the word in byte by byte, lowest byte first, in the FNV-1a manner of xor, then multiply.
uint64_t mix(uint64_t h, uint64_t word) noexcept {
    for (int i = 0; i < 8; ++i) {
        h ^= (word >> (i * 8)) & 0xff;
        h *= qev::fnv1a64_prime;
    }
    return h;
}

// Agrees with `RecordKey` equality: variant, then the payload.
struct KeyHash {
    uint64_t seed;
    size_t operator()(const RecordKey& key) const noexcept {
        // Mixing in the variant index first keeps keys of different variants with equal payloads,
        // such as an `Id` and a `Uuid` of 5, from hashing alike by construction.
        uint64_t h = mix(seed, key.variant().index());
        if (const auto* u = key.get_if<RecordKey::Uuid>()) {
            h = mix(mix(h, static_cast<uint64_t>(u->value >> 64)), static_cast<uint64_t>(u->value));
        } else if (const auto* s = key.get_if<RecordKey::Shared>()) {
            // A null text hashes like an empty one.
            h = qev::fnv1a64(s->text ? std::string_view(*s->text) : std::string_view(), h);
        } else if (const auto* p = key.get_if<RecordKey::Pair>()) {
            h = mix(mix(h, p->first), p->second);
        } else if (const auto* i = key.get_if<RecordKey::Id>()) {
            h = mix(h, i->value);
        }
        return static_cast<size_t>(h);
    }
};

uint64_t random_seed() {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device() ^ qev::fnv1a64_offset;
}

// The process-wide interner. Created once, never destroyed, so threads that
// outlive static destruction still find it.
class KeyInterner {
  public:
    KeyInterner() : lookup_(16, KeyHash{random_seed()}) {}

    uint64_t intern(const RecordKey& key) {
        {
            // Keys seen before need just the shared lock, so threads can look them up in parallel.
            std::shared_lock lock(mutex_);
            check_poisoned();
            if (auto it = lookup_.find(key); it != lookup_.end()) return it->second;
        }
        std::unique_lock lock(mutex_);
        check_poisoned();
        // Another thread may have added the key between the two locks; without this second lookup
        // one key could get two ids.
        if (auto it = lookup_.find(key); it != lookup_.end()) return it->second;
        // An exception escaping from here on leaves the tables in doubt.
        PoisonOnUnwind poison{poisoned_};
        // The id is the index the next push fills, so the first key gets index 0 with the interned
        // bit set.
        uint64_t id = static_cast<uint64_t>(entries_.size()) | INTERNED_KEY_BIT;
        entries_.push_back(key);
        try {
            lookup_.emplace(key, id);
        } catch (...) {
            // Takes the entry back so both tables match again; the guard is still armed, so the
            // interner is poisoned all the same.
            entries_.pop_back();
            throw;
        }
        poison.armed = false;
        return id;
    }

    std::optional<RecordKey> resolve(uint64_t key_id) {
        std::shared_lock lock(mutex_);
        check_poisoned();
        uint64_t index = key_id & KEY_INDEX_MASK;
        if (index >= entries_.size()) return std::nullopt;
        // Returned as a copy, because a later `push_back` may move the entries once the lock is
        // gone.
        return entries_[index];
    }

    size_t size() {
        std::shared_lock lock(mutex_);
        check_poisoned();
        return entries_.size();
    }

  private:
    struct PoisonOnUnwind {
        bool& flag;
        bool armed = true;
        // Runs before the exclusive lock is released, since the guard is declared after it, so the
        // flag is written under the lock.
        ~PoisonOnUnwind() {
            if (armed) flag = true;
        }
    };

    void check_poisoned() const {
        if (poisoned_) qev::panic("key interner poisoned");
    }

    std::shared_mutex mutex_;
    bool poisoned_ = false;
    std::vector<RecordKey> entries_;
    std::unordered_map<RecordKey, uint64_t, KeyHash> lookup_;
};

KeyInterner& interner() {
    static KeyInterner& instance = *new KeyInterner();
    return instance;
}

}  // namespace

RecordKey RecordKey::uuid(const std::array<uint8_t, 16>& bytes) {
    return Uuid{uuid_value(bytes)};
}

uint64_t RecordKey::intern() const {
    if (const Id* id = get_if<Id>()) {
        // Such a number could not be told from an interned id.
        if (id->value & INTERNED_KEY_BIT) {
            qev::panic(fmt::format("record key id {} is not below 2^63", id->value));
        }
        return id->value;
    }
    return interner().intern(*this);
}

std::optional<RecordKey> RecordKey::resolve(uint64_t key_id) {
    // Needs no lock and no earlier `intern`: each number without the bit stands for itself.
    if ((key_id & INTERNED_KEY_BIT) == 0) return RecordKey(Id{key_id});
    return interner().resolve(key_id);
}

size_t interned_key_count() {
    return interner().size();
}

std::expected<std::array<uint8_t, 16>, size_t> uuid_from_bytes(std::span<const uint8_t> bytes) {
    // The error carries the length that was found.
    if (bytes.size() != 16) return std::unexpected(bytes.size());
    std::array<uint8_t, 16> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// The first byte ends up most significant: fourteen zero bytes followed by 1 and 2 give 258.
u128 uuid_value(const std::array<uint8_t, 16>& bytes) noexcept {
    u128 v = 0;
    for (uint8_t b : bytes) v = (v << 8) | b;
    return v;
}

// Inverse of `uuid_value`: fills from the last byte backwards, taking the low eight bits each
// time.
std::array<uint8_t, 16> uuid_bytes(u128 value) noexcept {
    std::array<uint8_t, 16> out{};
    for (int i = 15; i >= 0; --i) {
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
        value >>= 8;
    }
    return out;
}

}  // namespace qev_model
