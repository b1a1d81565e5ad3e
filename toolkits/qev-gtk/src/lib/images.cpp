// Decoded images kept under image keys; signature sniffing.
#include "qev_gtk/images.hpp"

#include <cstring>
#include <unordered_map>
#include <utility>

#include "qev/borrow_cell.hpp"

namespace qev_gtk {
namespace {

using Table = std::unordered_map<uint64_t, ImageRecord>;

// One table per thread: a record stored on one thread cannot be found from another.
qev::BorrowCell<Table>& image_records() {
    thread_local qev::BorrowCell<Table> table{"the backend's image records"};
    return table;
}

bool starts_with(std::span<const uint8_t> bytes, std::size_t at, const char* text,
                 std::size_t length) noexcept {
    // The length is passed in because some signatures hold zero bytes, such as "II*" followed by
    // one. The size test runs first, so memcmp stays inside the data.
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, text, length) == 0;
}

}  // namespace

uint8_t image_format(std::span<const uint8_t> b) noexcept {
    static constexpr char kPng[] = "\x89PNG\r\n\x1a\n";
    if (starts_with(b, 0, kPng, 8)) return kImagePng;
    // Two bytes can only be recognised as the start of a bitmap; the other signatures need more.
    if (b.size() < 3) return (b.size() == 2 && starts_with(b, 0, "BM", 2)) ? kImageBmp : kImageUnknown;
    if (starts_with(b, 0, "\xff\xd8\xff", 3)) return kImageJpeg;
    if (starts_with(b, 0, "GIF87a", 6) || starts_with(b, 0, "GIF89a", 6)) return kImageGif;
    if (starts_with(b, 0, "BM", 2)) return kImageBmp;
    if (b.size() < 4) return kImageUnknown;
    if (starts_with(b, 0, "II\x2a\x00", 4) || starts_with(b, 0, "MM\x00\x2a", 4)) return kImageTiff;
    // Bytes 4 to 7 hold the RIFF length and are skipped; data under 12 bytes fails the second
    // test.
    if (starts_with(b, 0, "RIFF", 4) && starts_with(b, 8, "WEBP", 4)) return kImageWebp;
    if (b.size() < 12) return kImageUnknown;
    // Only the main brand right after "ftyp" is compared, not the list of compatible brands that
    // follows.
    if (starts_with(b, 4, "ftyp", 4)) {
        for (const char* brand : {"mif1", "msf1", "heic", "heix"})
            if (starts_with(b, 8, brand, 4)) return kImageHeif;
    }
    return kImageUnknown;
}

void store_image_record(uint64_t key, ImageRecord record) {
    std::optional<ImageRecord> replaced;
    {
        auto table = image_records().borrow_mut();
        auto it = table->find(key);
        if (it != table->end()) {
            replaced = std::move(it->second);
            it->second = std::move(record);
        } else {
            table->emplace(key, std::move(record));
        }
    }
    // `replaced` releases its objects here, outside the borrow.
}

std::optional<ImageRecord> image_record(uint64_t key) {
    auto table = image_records().borrow();
    auto it = table->find(key);
    if (it == table->end()) return std::nullopt;
    // Copies the record, so the caller can keep it after the entry is replaced or forgotten.
    return it->second;
}

qev::AnyValue widget_record(uint64_t key) {
    std::optional<ImageRecord> record = image_record(key);
    if (!record) return {};
    return qev::AnyValue::make<ImageRecord>(std::move(*record));
}

void forget_widget(uint64_t key) {
    // Declared outside the block so that the record's objects are released after the borrow ends,
    // since releasing them may run code that asks for this table again.
    std::optional<ImageRecord> removed;
    {
        auto table = image_records().borrow_mut();
        auto it = table->find(key);
        if (it == table->end()) return;
        removed = std::move(it->second);
        table->erase(it);
    }
}

GdkPixbuf* image_record_pixbuf(uint64_t key) {
    auto table = image_records().borrow();
    auto it = table->find(key);
    if (it == table->end() || !it->second.pixbuf) return nullptr;
    // The extra reference belongs to the caller, who must release it; it keeps the pixbuf alive
    // once the entry is gone.
    return GDK_PIXBUF(g_object_ref(it->second.pixbuf.get()));
}

GdkTexture* image_record_texture(uint64_t key) {
    auto table = image_records().borrow();
    auto it = table->find(key);
    if (it == table->end() || !it->second.texture) return nullptr;
    return GDK_TEXTURE(g_object_ref(it->second.texture.get()));
}

}  // namespace qev_gtk
