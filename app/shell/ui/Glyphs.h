#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kavira {

// Symbols drawn from the Material Icons font (Debian fonts-material-design-icons-iconfont), chosen
// by meaning. The code points are the font's own (its scss/_variables.scss lists them by name).
namespace Glyph {
inline constexpr char16_t Settings = 0xE8B8;         // settings
inline constexpr char16_t Sync = 0xE627;             // sync
inline constexpr char16_t Help = 0xE8FD;             // help_outline
inline constexpr char16_t Add = 0xE145;              // add
inline constexpr char16_t Search = 0xE8B6;           // search
inline constexpr char16_t Delete = 0xE872;           // delete (also the trash folder)
inline constexpr char16_t FolderOff = 0xEB83;        // folder_off (entries in no folder)
inline constexpr char16_t Folder = 0xE2C7;           // folder
inline constexpr char16_t Close = 0xE5CD;            // close
inline constexpr char16_t Clear = 0xE14C;            // clear
inline constexpr char16_t Check = 0xE5CA;            // check (create / save)
inline constexpr char16_t Cancel = 0xE5C9;           // cancel
inline constexpr char16_t Edit = 0xE3C9;             // edit
inline constexpr char16_t ArrowUp = 0xE5D8;          // arrow_upward
inline constexpr char16_t ArrowDown = 0xE5DB;        // arrow_downward
inline constexpr char16_t RestoreFromTrash = 0xE938; // restore_from_trash
inline constexpr char16_t MoreVert = 0xE5D4;         // more_vert
inline constexpr char16_t Person = 0xE7FD;           // person
inline constexpr char16_t Logout = 0xE9BA;           // logout
inline constexpr char16_t Lock = 0xE897;             // lock
inline constexpr char16_t LockOpen = 0xE898;         // lock_open
inline constexpr char16_t Login = 0xEA77;            // login
inline constexpr char16_t ArrowForward = 0xE5C8;     // arrow_forward
inline constexpr char16_t Mail = 0xE158;             // mail
inline constexpr char16_t Key = 0xE73C;              // key
inline constexpr char16_t PersonAdd = 0xE7FE;        // person_add
inline constexpr char16_t SystemUpdate = 0xE62A;     // system_update
inline constexpr char16_t Visibility = 0xE8F4;       // visibility
inline constexpr char16_t Warning = 0xE002;          // warning
inline constexpr char16_t Pin = 0xF045;              // pin (activation code)
inline constexpr char16_t ArrowBack = 0xE5C4;        // arrow_back
inline constexpr char16_t Palette = 0xE40A;          // palette (default colour)
inline constexpr char16_t Description = 0xE873;      // description (export file)
inline constexpr char16_t Info = 0xE88E;             // info (version)
inline constexpr char16_t ContentCopy = 0xE14D;      // content_copy
inline constexpr char16_t CloudOff = 0xE2C1;         // cloud_off (the vault is open offline)
} // namespace Glyph

class Glyphs
{
public:
    // Loads the icon font into the application once; false when the font file is missing (the
    // symbols then show as empty boxes, nothing else fails).
    static bool loadFont();
    // The icon font at a pixel size.
    static QFont font(int pixelSize);
    static QString text(char16_t glyph) { return QString(QChar(glyph)); }
    // The glyph drawn in colour on a transparent square of pixelSize (for buttons and menus).
    static QPixmap pixmap(char16_t glyph, const QColor& colour, int pixelSize, qreal devicePixelRatio = 2.0);
    static QIcon icon(char16_t glyph, const QColor& colour, int pixelSize = 24);
    // Where the font file is looked for.
    static QString fontFilePath();
};

} // namespace kavira
