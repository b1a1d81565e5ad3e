// Canvas buffers: the records are the numbers of the input's lines up to a
// line "--" (separated by white space; "nan" and "inf" read too), and every
// line after it is one text of the buffer's text table. The buffer paints
// into an image surface with image key 1 standing for a small picture; the
// context must come out usable, whatever the records, and no call may be
// refused with a GLib critical (made fatal here).
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/canvas/canvas.hpp"

namespace {

void read_numbers(std::string_view line, std::vector<double>& out) {
    std::string text(line);
    const char* p = text.c_str();
    for (;;) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) {
            while (*p != '\0' && *p != ' ' && *p != '\t') ++p;  // an unreadable word
            while (*p == ' ' || *p == '\t') ++p;
            if (*p == '\0') return;
            continue;
        }
        out.push_back(v);
        p = end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GdkPixbuf* picture = [] {
        GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 3);
        gdk_pixbuf_fill(p, 0x336699ff);
        return p;
    }();
    static const qev_gtk::CanvasImageLookup images = [](uint64_t key) -> GdkPixbuf* {
        return key == 1 ? GDK_PIXBUF(g_object_ref(picture)) : nullptr;
    };

    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<double> records;
    std::vector<std::string> strings;
    bool in_texts = false;
    while (!input.empty()) {
        const size_t end = std::min(input.find('\n'), input.size());
        const std::string_view line = input.substr(0, end);
        input.remove_prefix(std::min(end + 1, input.size()));
        if (in_texts) {
            strings.emplace_back(line);
        } else if (line == "--") {
            in_texts = true;
        } else {
            read_numbers(line, records);
        }
    }

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_t* cr = cairo_create(surface);
    qev_gtk::canvas_paint(cr, records, strings, images);
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) std::abort();
    return 0;
}
