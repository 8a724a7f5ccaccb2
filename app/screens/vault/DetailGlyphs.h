#pragma once

namespace kavira {

// The symbols of the entry pages, from the Material Icons font, chosen by meaning (the font's
// scss/_variables.scss names them).
namespace DetailGlyph {
inline constexpr char16_t Title = 0xE264;     // title
inline constexpr char16_t Login = 0xE7FD;     // person
inline constexpr char16_t Password = 0xF042;  // password
inline constexpr char16_t Link = 0xE157;      // link
inline constexpr char16_t Other = 0xE26C;     // notes
inline constexpr char16_t Copy = 0xE14D;      // content_copy
inline constexpr char16_t OpenLink = 0xE89E;  // open_in_new
inline constexpr char16_t Show = 0xE8F4;      // visibility
inline constexpr char16_t Hide = 0xE8F5;      // visibility_off
inline constexpr char16_t Trash = 0xE872;     // delete
inline constexpr char16_t Restore = 0xE938;   // restore_from_trash
inline constexpr char16_t Edit = 0xE3C9;      // edit
inline constexpr char16_t Add = 0xE145;       // add
inline constexpr char16_t VoiceNote = 0xE029; // mic
inline constexpr char16_t Play = 0xE037;      // play_arrow
inline constexpr char16_t Stop = 0xE047;      // stop
inline constexpr char16_t Picture = 0xE3F4;   // image
} // namespace DetailGlyph

} // namespace kavira
