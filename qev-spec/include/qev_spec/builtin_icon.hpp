// The framework's built-in icons, by the codes that pieces hand to a toolkit.
// A toolkit shows a code as its icon theme's icon for it, or draws a symbol of
// its own; the codes cross the native boundary, so they never change.
#pragma once

#include <cstdint>

namespace qev_spec {

// 48 and 49 have a drawn symbol but no theme icon.
enum class BuiltinIcon : uint8_t {
    Add = 0,
    Remove = 1,
    Delete = 2,
    Edit = 3,
    NewDocument = 4,
    Open = 5,
    Save = 6,
    Print = 7,
    Refresh = 8,
    Search = 9,
    Share = 10,
    Settings = 11,
    Information = 12,
    Star = 13,
    Bookmark = 14,
    Back = 15,
    Forward = 16,
    Up = 17,
    Down = 18,
    Home = 19,
    Sidebar = 20,
    Filter = 21,
    Sort = 22,
    More = 23,
    Play = 24,
    Pause = 25,
    Stop = 26,
    Camera = 27,
    Script = 28,
    Light = 29,
    Dark = 30,
    Theme = 31,
    ZoomIn = 32,
    ZoomOut = 33,
    ZoomOriginal = 34,
    Undo = 35,
    Redo = 36,
    Copy = 37,
    Cut = 38,
    Paste = 39,
    Mail = 40,
    Folder = 41,
    Document = 42,
    Check = 43,
    Close = 44,
    Warning = 45,
    Rectangle = 46,
    Ellipse = 47,
    Ring = 48,
    Dot = 49,
    Line = 50,
    Group = 51,
    Ungroup = 52,
};

inline constexpr BuiltinIcon kLastBuiltinIcon = BuiltinIcon::Ungroup;

}  // namespace qev_spec
