// Colour texts of folders and entries (they arrive from the server and from the vault) as the
// store and the vault screens read them, and the icon character reduced from a typed text.
#include "FuzzSupport.h"
#include "screens/vault/VaultColors.h"
#include "store/ColorText.h"

using namespace kavira;
using fuzz::expect;

namespace {

void checkColour(const QString& text)
{
    const quint32 argb = ColorText::parse(text);
    expect(argb == 0 || (argb >> 24) == 0xFF, "a colour is transparent 0 or opaque");
    if (argb != 0) {
        const QString hex = ColorText::toHex(argb);
        expect(hex.size() == 6, "a stored colour has six digits");
        expect(ColorText::parse(hex) == argb, "a colour reads back from its stored text");
    }
    const QColor shown = VaultColors::colourOf(text);
    expect(text.isEmpty() ? shown.rgba() == VaultColors::NoColour : shown.rgba() == argb,
           "the screens show the colour the store reads");
}

void checkIcon(const QString& typed)
{
    const QString icon = VaultColors::reduceIcon(typed);
    expect(icon.size() <= 2 && icon.size() <= typed.size(), "an icon is one character");
    expect(typed.isEmpty() == icon.isEmpty(), "something typed leaves an icon");
    expect(typed.contains(icon), "the icon is a part of what was typed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As UTF-8 (the vault and most replies) and as raw UTF-16 units, which a JSON "\ud800" escape
    // can bring: lone surrogates included.
    const QString utf8 = QString::fromUtf8(fuzz::bytesOf(data, size));
    QString utf16(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    for (size_t i = 0; i + 1 < size; i += 2) {
        utf16[static_cast<qsizetype>(i / 2)] = QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    for (const QString& text : {utf8, utf16}) {
        checkColour(text);
        checkIcon(text);
    }
    return 0;
}
