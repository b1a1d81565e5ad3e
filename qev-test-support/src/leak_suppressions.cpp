// What LeakSanitizer leaves out of its report in every test and fuzz
// program, and in the debug build of a program a test launches: compiled in,
// so that a binary run by itself, without any environment, reports only our
// own leaks. The sanitizer runtime finds these functions by name at start,
// so this file is linked as an object into each program, never through an
// archive that nothing references.
//
// GLib, GObject's type system, fontconfig, Pango, cairo, GTK, libadwaita,
// GStreamer and its plugins keep one-time allocations until the process
// exits. Only system libraries belong here, never our own code.

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libfontconfig.so\n"
           "leak:libfreetype.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libcairo.so\n"
           "leak:libgtk-4.so\n"
           "leak:libadwaita-1.so\n"
           "leak:libgdk_pixbuf-2.0.so\n"
           "leak:libepoxy.so\n"
           "leak:libX11.so\n"
           "leak:libxkbcommon.so\n"
           "leak:libdbus-1.so\n"
           "leak:libgstreamer-1.0.so\n"
           "leak:libgstbase-1.0.so\n"
           "leak:libgstaudio-1.0.so\n"
           "leak:libgstpbutils-1.0.so\n"
           "leak:libgsttag-1.0.so\n"
           "leak:libgstplay-1.0.so\n"
           "leak:libgstplayer-1.0.so\n"
           "leak:libgstvideo-1.0.so\n"
           "leak:libmedia-gstreamer.so\n"
           "leak:libsoup-3.0.so\n"
           "leak:libsoup-2.4.so\n"
           "leak:liborc-0.4.so\n";
}

// The matched suppressions are not listed at exit: they are expected.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
