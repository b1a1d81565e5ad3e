// Record keys and key ids.
//
// Every record is addressed by a `RecordKey`; stores, watch keys and change
// entries carry it as one 64-bit key id:
// 1. An `Id` key (a number below 2^63) is its own key id and never touches the
//    interner or its lock.
// 2. Every other key (`Uuid`, `Shared` text, `Pair` of key ids) is interned in
//    one process-wide `KeyInterner`; its key id is the entry's index OR 2^63.
// 3. Interned entries are never removed or moved: a key id names the same key
//    for the life of the process (but not across runs).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace qev_model {

using u128 = unsigned __int128;

inline constexpr uint64_t INTERNED_KEY_BIT = 0x8000000000000000ULL;
inline constexpr uint64_t KEY_INDEX_MASK = 0x7fffffffffffffffULL;

class RecordKey {
  public:
    struct Id {
        uint64_t value = 0;  // below 2^63
        friend bool operator==(const Id&, const Id&) = default;
    };
    struct Uuid {
        u128 value = 0;  // the 16-byte form read most significant byte first
        friend bool operator==(const Uuid&, const Uuid&) = default;
    };
    // Immutable text; copies share one allocation.
    struct Shared {
        std::shared_ptr<const std::string> text;
        friend bool operator==(const Shared& a, const Shared& b) {
            return a.text == b.text || (a.text && b.text && *a.text == *b.text);
        }
    };
    // The key of a link row: the key ids of two related records, in order.
    struct Pair {
        uint64_t first = 0;
        uint64_t second = 0;
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    using Variant = std::variant<Id, Uuid, Shared, Pair>;

    RecordKey(Id k) : key_(k) {}
    RecordKey(Uuid k) : key_(k) {}
    RecordKey(Shared k) : key_(std::move(k)) {}
    RecordKey(Pair k) : key_(k) {}

    static RecordKey id(uint64_t value) { return Id{value}; }
    static RecordKey uuid(u128 value) { return Uuid{value}; }
    static RecordKey uuid(const std::array<uint8_t, 16>& bytes);
    static RecordKey shared(std::string text) {
        return Shared{std::make_shared<const std::string>(std::move(text))};
    }
    static RecordKey pair(uint64_t first, uint64_t second) { return Pair{first, second}; }

    const Variant& variant() const noexcept { return key_; }
    template <class K>
    const K* get_if() const noexcept {
        return std::get_if<K>(&key_);
    }

    // The key's id. `Id` returns its number without any lock (a number with
    // bit 63 set is a programming error); other keys are interned.
    uint64_t intern() const;

    // The key a key id stands for. Bit 63 clear: `Id`, no lock taken. Bit 63
    // set: the interned entry, or none for an index nothing was interned at.
    static std::optional<RecordKey> resolve(uint64_t key_id);

    friend bool operator==(const RecordKey&, const RecordKey&) = default;

  private:
    Variant key_;
};

// The 16 bytes of a uuid, or the actual length when it is not 16.
std::expected<std::array<uint8_t, 16>, size_t> uuid_from_bytes(std::span<const uint8_t> bytes);

u128 uuid_value(const std::array<uint8_t, 16>& bytes) noexcept;
std::array<uint8_t, 16> uuid_bytes(u128 value) noexcept;

// The number of interned keys so far (diagnostics and tests).
size_t interned_key_count();

}  // namespace qev_model
