/*
 * Turns fixed palette tables into rows of swatches and lets the user pick a colour family and then
 * one of its shades. The tables become Family lists once; the page, the family and shade indices
 * into those lists and m_chosen are the state behind the swatches. A click goes through showPage,
 * chooseFamily or chooseShade, which change that state and then recreate the swatches that depend
 * on it. pick wraps the dialog in a coroutine that waits until the dialog has finished or been
 * destroyed, then yields the confirmed colour or the initial one.
 */
#include "screens/vault/ColourPickerDialog.h"

#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Theme.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace kavira {

namespace {

// The Material Design colour palette (2014): the primary colours in shades 50, 100, ..., 900 and
// the accent colours in shades A100, A200, A400, A700.
const QList<QString> kPrimaryShadeNames{QStringLiteral("50"),  QStringLiteral("100"), QStringLiteral("200"),
                                        QStringLiteral("300"), QStringLiteral("400"), QStringLiteral("500"),
                                        QStringLiteral("600"), QStringLiteral("700"), QStringLiteral("800"),
                                        QStringLiteral("900")};
const QList<QString> kAccentShadeNames{QStringLiteral("A100"), QStringLiteral("A200"), QStringLiteral("A400"),
                                       QStringLiteral("A700")};

// One line of the tables below: a Latin-1 name and its colours as 0xRRGGBB without alpha, in the
// order of the shade name list that familiesOf pairs them with.
struct PaletteRow
{
    const char* name;
    QList<QRgb> shades;
};

// clang-format off
const PaletteRow kPrimary[] = {
    {"red",        {0xFFEBEE, 0xFFCDD2, 0xEF9A9A, 0xE57373, 0xEF5350, 0xF44336, 0xE53935, 0xD32F2F, 0xC62828, 0xB71C1C}},
    {"pink",       {0xFCE4EC, 0xF8BBD0, 0xF48FB1, 0xF06292, 0xEC407A, 0xE91E63, 0xD81B60, 0xC2185B, 0xAD1457, 0x880E4F}},
    {"purple",     {0xF3E5F5, 0xE1BEE7, 0xCE93D8, 0xBA68C8, 0xAB47BC, 0x9C27B0, 0x8E24AA, 0x7B1FA2, 0x6A1B9A, 0x4A148C}},
    {"deepPurple", {0xEDE7F6, 0xD1C4E9, 0xB39DDB, 0x9575CD, 0x7E57C2, 0x673AB7, 0x5E35B1, 0x512DA8, 0x4527A0, 0x311B92}},
    {"indigo",     {0xE8EAF6, 0xC5CAE9, 0x9FA8DA, 0x7986CB, 0x5C6BC0, 0x3F51B5, 0x3949AB, 0x303F9F, 0x283593, 0x1A237E}},
    {"blue",       {0xE3F2FD, 0xBBDEFB, 0x90CAF9, 0x64B5F6, 0x42A5F5, 0x2196F3, 0x1E88E5, 0x1976D2, 0x1565C0, 0x0D47A1}},
    {"lightBlue",  {0xE1F5FE, 0xB3E5FC, 0x81D4FA, 0x4FC3F7, 0x29B6F6, 0x03A9F4, 0x039BE5, 0x0288D1, 0x0277BD, 0x01579B}},
    {"cyan",       {0xE0F7FA, 0xB2EBF2, 0x80DEEA, 0x4DD0E1, 0x26C6DA, 0x00BCD4, 0x00ACC1, 0x0097A7, 0x00838F, 0x006064}},
    {"teal",       {0xE0F2F1, 0xB2DFDB, 0x80CBC4, 0x4DB6AC, 0x26A69A, 0x009688, 0x00897B, 0x00796B, 0x00695C, 0x004D40}},
    {"green",      {0xE8F5E9, 0xC8E6C9, 0xA5D6A7, 0x81C784, 0x66BB6A, 0x4CAF50, 0x43A047, 0x388E3C, 0x2E7D32, 0x1B5E20}},
    {"lightGreen", {0xF1F8E9, 0xDCEDC8, 0xC5E1A5, 0xAED581, 0x9CCC65, 0x8BC34A, 0x7CB342, 0x689F38, 0x558B2F, 0x33691E}},
    {"lime",       {0xF9FBE7, 0xF0F4C3, 0xE6EE9C, 0xDCE775, 0xD4E157, 0xCDDC39, 0xC0CA33, 0xAFB42B, 0x9E9D24, 0x827717}},
    {"yellow",     {0xFFFDE7, 0xFFF9C4, 0xFFF59D, 0xFFF176, 0xFFEE58, 0xFFEB3B, 0xFDD835, 0xFBC02D, 0xF9A825, 0xF57F17}},
    {"amber",      {0xFFF8E1, 0xFFECB3, 0xFFE082, 0xFFD54F, 0xFFCA28, 0xFFC107, 0xFFB300, 0xFFA000, 0xFF8F00, 0xFF6F00}},
    {"orange",     {0xFFF3E0, 0xFFE0B2, 0xFFCC80, 0xFFB74D, 0xFFA726, 0xFF9800, 0xFB8C00, 0xF57C00, 0xEF6C00, 0xE65100}},
    {"deepOrange", {0xFBE9E7, 0xFFCCBC, 0xFFAB91, 0xFF8A65, 0xFF7043, 0xFF5722, 0xF4511E, 0xE64A19, 0xD84315, 0xBF360C}},
    {"brown",      {0xEFEBE9, 0xD7CCC8, 0xBCAAA4, 0xA1887F, 0x8D6E63, 0x795548, 0x6D4C41, 0x5D4037, 0x4E342E, 0x3E2723}},
    {"grey",       {0xFAFAFA, 0xF5F5F5, 0xEEEEEE, 0xE0E0E0, 0xBDBDBD, 0x9E9E9E, 0x757575, 0x616161, 0x424242, 0x212121}},
    {"blueGrey",   {0xECEFF1, 0xCFD8DC, 0xB0BEC5, 0x90A4AE, 0x78909C, 0x607D8B, 0x546E7A, 0x455A64, 0x37474F, 0x263238}},
};

// The rows follow the order of the first 16 primary rows, so indices 0 to 15 name the same family
// on both pages. Brown, grey and blueGrey (16 to 18) exist on the primary page alone, so an index
// must not be carried from one page to the other unchecked.
const PaletteRow kAccent[] = {
    {"red",        {0xFF8A80, 0xFF5252, 0xFF1744, 0xD50000}},
    {"pink",       {0xFF80AB, 0xFF4081, 0xF50057, 0xC51162}},
    {"purple",     {0xEA80FC, 0xE040FB, 0xD500F9, 0xAA00FF}},
    {"deepPurple", {0xB388FF, 0x7C4DFF, 0x651FFF, 0x6200EA}},
    {"indigo",     {0x8C9EFF, 0x536DFE, 0x3D5AFE, 0x304FFE}},
    {"blue",       {0x82B1FF, 0x448AFF, 0x2979FF, 0x2962FF}},
    {"lightBlue",  {0x80D8FF, 0x40C4FF, 0x00B0FF, 0x0091EA}},
    {"cyan",       {0x84FFFF, 0x18FFFF, 0x00E5FF, 0x00B8D4}},
    {"teal",       {0xA7FFEB, 0x64FFDA, 0x1DE9B6, 0x00BFA5}},
    {"green",      {0xB9F6CA, 0x69F0AE, 0x00E676, 0x00C853}},
    {"lightGreen", {0xCCFF90, 0xB2FF59, 0x76FF03, 0x64DD17}},
    {"lime",       {0xF4FF81, 0xEEFF41, 0xC6FF00, 0xAEEA00}},
    {"yellow",     {0xFFFF8D, 0xFFFF00, 0xFFEA00, 0xFFD600}},
    {"amber",      {0xFFE57F, 0xFFD740, 0xFFC400, 0xFFAB00}},
    {"orange",     {0xFFD180, 0xFFAB40, 0xFF9100, 0xFF6D00}},
    {"deepOrange", {0xFF9E80, 0xFF6E40, 0xFF3D00, 0xDD2C00}},
};
// clang-format on

// The colour itself stands for shade 500 (primary) and A200 (accent).
constexpr int kPrimaryMainShade = 5;
constexpr int kAccentMainShade = 1;

// Taking the array by reference lets N be deduced, so the loop covers exactly the rows of the
// table. Each row gets the same shadeNames and mainShade and must therefore hold as many colours
// as there are names: rebuildShades reads both lists with one index.
template <std::size_t N>
QList<ColourPickerDialog::Family> familiesOf(const PaletteRow (&rows)[N], const QList<QString>& shadeNames,
                                             int mainShade)
{
    QList<ColourPickerDialog::Family> result;
    for (const PaletteRow& row : rows) {
        QList<QRgb> shades;
        for (QRgb rgb : row.shades) {
            // The tables leave the alpha byte at 0, which QColor::fromRgba would read as fully
            // transparent. 0xF44336 becomes 0xFFF44336, and the lookups by indexOf compare against
            // this opaque form.
            shades << (0xFF000000u | rgb);
        }
        result << ColourPickerDialog::Family{QString::fromLatin1(row.name), shadeNames, shades, mainShade};
    }
    return result;
}

// The 19 primary families fill one grid row of 10 and one of 9; the 16 accent families fill 10 and
// 6.
constexpr int kFamilyColumns = 10;
constexpr int kFamilySide = 34;
constexpr int kShadeSide = 40;

// Black or white, whichever reads better on the colour.
QColor inkOn(const QColor& colour)
{
    // Weighted brightness from 0 to 1; alpha plays no part. Yellow 0xFFEB3B gives about 0.87 and
    // gets black ink, red 0xF44336 gives about 0.46 and gets white.
    const double luminance = 0.299 * colour.redF() + 0.587 * colour.greenF() + 0.114 * colour.blueF();
    return luminance > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
}

// The swatches are rebuilt from their own click handlers: deleted later, never under their feet.
// Returns the index (under property) of the swatch that had the keyboard focus, or -1.
int clearLayout(QLayout* layout, const char* property = nullptr)
{
    int focused = -1;
    // Taking index 0 until null comes back empties the layout, because the remaining items move
    // down after each take.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // The focus has to be read before hide() below, since a hidden widget loses it.
        if (QWidget* widget = item->widget(); widget && property && widget->hasFocus()) {
            focused = widget->property(property).toInt();
        }
        if (QWidget* widget = item->widget()) {
            // Hidden at once, because the widget lives on until the event loop deletes it and
            // would otherwise still show beside its replacement.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the layout item over to the caller. Deleting it leaves the widget alone; a
        // stretch has no widget and ends here.
        delete item;
    }
    return focused;
}

// A swatch with the keyboard focus wears a dotted ring, which the solid ring of the chosen colour
// does not hide.
QString swatchFocusRule()
{
    // Callers append this after the swatch's own rule. The :focus selector is the more specific
    // one, so its border replaces the solid or missing border while the swatch has the focus.
    return QStringLiteral("QToolButton:focus { border: 3px dotted %1; }")
        .arg(Theme::instance().colors().focusRing.name());
}

// Resumes the picker's caller once the dialog has closed or gone away with its window. It lives
// in the caller's coroutine, so the resumption is never lost with the dialog.
class PickerClosed : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void closed();
};

} // namespace

// Both lists are built on the first call and then live until the program ends, so callers may keep
// references into them and an index keeps its meaning.
const QList<ColourPickerDialog::Family>& ColourPickerDialog::families(Page page)
{
    static const QList<Family> primary = familiesOf(kPrimary, kPrimaryShadeNames, kPrimaryMainShade);
    static const QList<Family> accent = familiesOf(kAccent, kAccentShadeNames, kAccentMainShade);
    return page == Page::Primary ? primary : accent;
}

// Builds the fixed frame first (page switch, empty family grid, empty shade row, label), then
// looks up the initial colour and fills the frame with the same functions later clicks use. Those
// functions use the layouts, buttons and label without a null check, so they must stay after the
// creation of these.
ColourPickerDialog::ColourPickerDialog(QWidget* host, const QString& title, const QColor& initial)
    : DialogFrame(host, title, {translate(LocaleKey::Confirm), Glyph::Check},
                  {translate(LocaleKey::Cancel), Glyph::Close}),
      m_initial(initial), m_chosen(initial)
{
    setObjectName(QStringLiteral("colourPicker"));
    card()->setFixedWidth(500); // the same on both pages

    // The page switch: two segments side by side.
    auto* switchRow = new QHBoxLayout;
    switchRow->setSpacing(0);
    m_pageButtons = new QButtonGroup(this);
    const QString pageNames[] = {QStringLiteral("Primary"), QStringLiteral("Accent")};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QPushButton(pageNames[i], card());
        button->setObjectName(i == 0 ? QStringLiteral("primaryPage") : QStringLiteral("accentPage"));
        button->setCheckable(true);
        // The ids 0 and 1 are what idClicked reports and what button(id) looks up elsewhere. A
        // button group is exclusive by default, so checking one segment unchecks the other.
        m_pageButtons->addButton(button, i);
        switchRow->addWidget(button);
    }
    switchRow->addStretch(1);
    // idClicked comes from a click and not from setChecked, so the setChecked call in showPage
    // does not lead back here.
    connect(m_pageButtons, &QButtonGroup::idClicked, this,
            [this](int id) { showPage(id == 0 ? Page::Primary : Page::Accent); });
    contentLayout()->addLayout(switchRow);
    contentLayout()->addSpacing(14);

    m_familyGrid = new QGridLayout;
    m_familyGrid->setSpacing(8);
    m_familyGrid->setContentsMargins(0, 0, 0, 0);
    auto* familyRow = new QHBoxLayout;
    familyRow->addStretch(1);
    familyRow->addLayout(m_familyGrid);
    familyRow->addStretch(1);
    contentLayout()->addLayout(familyRow);
    contentLayout()->addSpacing(16);

    m_shadeRow = new QHBoxLayout;
    m_shadeRow->setSpacing(4);
    m_shadeRow->setContentsMargins(0, 0, 0, 0);
    contentLayout()->addLayout(m_shadeRow);
    contentLayout()->addSpacing(12);

    m_chosenLabel = new QLabel(card());
    m_chosenLabel->setObjectName(QStringLiteral("chosenColour"));
    m_chosenLabel->setAlignment(Qt::AlignCenter);
    contentLayout()->addWidget(m_chosenLabel);

    // Open on the swatch of the initial colour when it is one of the palette's.
    for (Page page : {Page::Primary, Page::Accent}) {
        const QList<Family>& list = families(page);
        // The m_family < 0 condition ends the search at the first hit, with the primary page tried
        // first.
        for (int f = 0; f < list.size() && m_family < 0; ++f) {
            // Alpha is forced to opaque for the comparison, so a translucent initial colour still
            // finds its swatch. m_chosen keeps the colour as it was given until a shade is chosen.
            const int shade = list[f].shades.indexOf(initial.rgba() | 0xFF000000u);
            if (shade >= 0) {
                m_page = page;
                m_family = f;
                m_shade = shade;
            }
        }
        if (m_family >= 0) {
            break;
        }
    }
    // The page was set directly above and not through showPage, so its button is checked here.
    // Without a match the dialog opens on the primary page with nothing marked and no shades
    // listed.
    m_pageButtons->button(m_page == Page::Primary ? 0 : 1)->setChecked(true);
    styleSwitch();
    rebuildFamilies();
    rebuildShades();
    updateChosenLabel();
    // The style sheets hold theme colours copied in as text and do not follow a theme change by
    // themselves, so each of them is made again. With the dialog as context object the connection
    // ends when the dialog does.
    connect(&Theme::instance(), &Theme::changed, this, [this] {
        styleSwitch();
        rebuildFamilies();
        rebuildShades();
        updateChosenLabel();
    });
}

// title and initial are taken by value because the coroutine outlives the call expression:
// references could dangle once it is suspended.
QCoro::Task<QColor> ColourPickerDialog::pick(QWidget* host, QString title, QColor initial)
{
    // Without a host no dialog is created and the caller gets its own colour back.
    if (!host) {
        co_return initial;
    }
    auto* dialog = new ColourPickerDialog(host, title, initial);
    // Shared between the lambda held by the dialog's connection and this coroutine, as either may
    // be gone first. It stays empty unless the dialog is accepted, and value_or then falls back to
    // initial.
    auto chosen = std::make_shared<std::optional<QColor>>();
    auto closed = std::make_unique<PickerClosed>();
    // The colour is copied out when the dialog is accepted, because the dialog may no longer exist
    // when the coroutine resumes. This has to happen before closed is emitted, or the choice would
    // be missed.
    connect(dialog, &OverlayDialog::accepted, dialog, [dialog, chosen] { *chosen = dialog->chosenColour(); });
    connect(dialog, &OverlayDialog::finished, closed.get(), &PickerClosed::closed);
    // Covers a dialog that is destroyed without finishing, for example together with its parent
    // window; without it the coroutine would wait forever.
    connect(dialog, &QObject::destroyed, closed.get(), &PickerClosed::closed);
    dialog->OverlayDialog::open();
    co_await qCoro(closed.get(), &PickerClosed::closed);
    co_return chosen->value_or(initial);
}

// Changes what is listed but not m_chosen, so the label with the chosen colour needs no update.
void ColourPickerDialog::showPage(Page page)
{
    if (page == m_page) {
        return;
    }
    m_page = page;
    // Keeps the switch in step when the page is changed from code and not by a click.
    m_pageButtons->button(page == Page::Primary ? 0 : 1)->setChecked(true);
    // The mark stays with the chosen colour: a page without it shows no colour marked.
    m_family = -1;
    m_shade = -1;
    const QList<Family>& list = families(page);
    // Looks the chosen colour up on the new page. With red 500 chosen, the accent page has no
    // match and both indices stay -1, which empties the shade row; going back to the primary page
    // finds family 0, shade 5 again.
    for (int f = 0; f < list.size(); ++f) {
        const int shade = list[f].shades.indexOf(m_chosen.rgba());
        if (shade >= 0) {
            m_family = f;
            m_shade = shade;
        }
    }
    rebuildFamilies();
    rebuildShades();
}

// Choosing a family also chooses its main shade. On the accent page index 1 is pink with main
// shade 1, so m_chosen becomes 0xFFFF4081.
void ColourPickerDialog::chooseFamily(int index)
{
    const QList<Family>& list = families(m_page);
    if (index < 0 || index >= list.size()) {
        return;
    }
    // Has to be set before chooseShade, which resolves its index within m_family. chooseShade
    // redraws the shades and the label, which leaves only the family grid to redo here.
    m_family = index;
    chooseShade(list[index].mainShade);
    rebuildFamilies();
}

// Takes an index within the marked family of the current page. The family grid is not rebuilt,
// since its swatches depend on the family and not on the shade.
void ColourPickerDialog::chooseShade(int index)
{
    const QList<Family>& list = families(m_page);
    // The tests on m_family come first because the last one reads list[m_family]; -1 means that no
    // family is marked. A bad index leaves the choice as it was.
    if (m_family < 0 || m_family >= list.size() || index < 0 || index >= list[m_family].shades.size()) {
        return;
    }
    m_shade = index;
    m_chosen = QColor::fromRgba(list[m_family].shades[index]);
    rebuildShades();
    updateChosenLabel();
}

// Nothing is stored here: m_chosen is already current after each click, and pick reads it when the
// dialog is accepted.
void ColourPickerDialog::confirm()
{
    accept();
}

void ColourPickerDialog::styleSwitch()
{
    // Two segments joined in the middle; the page shown is filled.
    const ThemeColors& colors = Theme::instance().colors();
    // QString::arg replaces the lowest numbered placeholder left. The two theme colours use up %1
    // and %2 here, so the template keeps %3 (left radius), %4 (right radius) and %5 (extra rule)
    // for the two buttons below.
    const QString segment =
        QStringLiteral("QPushButton { padding: 5px 22px; min-height: 20px; min-width: 64px;"
                       " border-top-left-radius: %3px; border-bottom-left-radius: %3px;"
                       " border-top-right-radius: %4px; border-bottom-right-radius: %4px; %5 }"
                       "QPushButton:checked { background: %1; color: %2; }")
            .arg(colors.primaryContainer.name(), colors.onPrimaryContainer.name());
    // The first segment is rounded by 16 px on the left and square on the right; the second is the
    // mirror image.
    m_pageButtons->button(0)->setStyleSheet(segment.arg(16).arg(0).arg(QString()));
    // The second segment drops its left border, otherwise the edge the two share would be drawn
    // twice.
    m_pageButtons->button(1)->setStyleSheet(segment.arg(0).arg(16).arg(QStringLiteral("border-left: none;")));
}

// Replaces the family swatches with those of m_page and marks m_family. It also runs after a mere
// theme change, so it reads the state and does not alter it.
void ColourPickerDialog::rebuildFamilies()
{
    // Gives -1 when no swatch had the focus, which matches no index in the loop below.
    const int focused = clearLayout(m_familyGrid, "familyIndex");
    const QList<Family>& list = families(m_page);
    const QColor ring = Theme::instance().colors().onSurface;
    for (int f = 0; f < list.size(); ++f) {
        // A family always wears its main shade, even while another of its shades is the chosen
        // one.
        const QColor colour = QColor::fromRgba(list[f].shades[list[f].mainShade]);
        auto* swatch = new QToolButton(card());
        swatch->setObjectName(QStringLiteral("familySwatch"));
        swatch->setProperty("familyIndex", f);
        swatch->setFixedSize(kFamilySide, kFamilySide);
        swatch->setCursor(Qt::PointingHandCursor);
        swatch->setToolTip(colour.name().toUpper());
        swatch->setAccessibleName(list[f].name + QLatin1Char(' ') + colour.name().toUpper());
        const bool marked = f == m_family;
        // A radius of half the side, 34 / 2 = 17, makes the swatch round.
        swatch->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; border-radius: %2px; border: %3; }")
                .arg(colour.name())
                .arg(kFamilySide / 2)
                .arg(marked ? QStringLiteral("3px solid ") + ring.name() : QStringLiteral("none")) +
            swatchFocusRule());
        if (marked) {
            swatch->setIcon(Glyphs::icon(Glyph::Check, inkOn(colour), 18));
            swatch->setIconSize(QSize(18, 18));
        }
        // The index is captured by value, as f changes with the loop and is gone by the time of
        // the click.
        connect(swatch, &QToolButton::clicked, this, [this, f] { chooseFamily(f); });
        // Fills the grid row by row: f = 13 lands in row 1, column 3.
        m_familyGrid->addWidget(swatch, f / kFamilyColumns, f % kFamilyColumns);
        if (f == focused) {
            swatch->setFocus(Qt::OtherFocusReason); // a keyboard choice keeps its place
        }
    }
}

// Lists the shades of the marked family, or nothing when none is marked.
void ColourPickerDialog::rebuildShades()
{
    const int focused = clearLayout(m_shadeRow, "shadeIndex");
    const QList<Family>& list = families(m_page);
    const int family = m_family >= 0 ? m_family : -1;
    // The stretches on both sides centre the swatches. clearLayout removed the earlier ones along
    // with the buttons, so they are added again each time.
    m_shadeRow->addStretch(1);
    if (family >= 0) {
        const QColor ring = Theme::instance().colors().onSurface;
        const Family& shown = list[family];
        for (int s = 0; s < shown.shades.size(); ++s) {
            const QColor colour = QColor::fromRgba(shown.shades[s]);
            const bool marked = s == m_shade;
            auto* swatch = new QToolButton(card());
            swatch->setObjectName(QStringLiteral("shadeSwatch"));
            swatch->setProperty("shadeIndex", s);
            swatch->setFixedSize(kShadeSide, kShadeSide);
            swatch->setCursor(Qt::PointingHandCursor);
            swatch->setText(shown.shadeNames[s]);
            swatch->setToolTip(colour.name().toUpper());
            swatch->setAccessibleName(shown.name + QLatin1Char(' ') + shown.shadeNames[s] + QLatin1Char(' ') +
                                      colour.name().toUpper());
            swatch->setStyleSheet(
                QStringLiteral("QToolButton { background: %1; color: %2; border-radius: 6px; font-size: 10px;"
                               " font-weight: %3; border: %4; }")
                    .arg(colour.name(), inkOn(colour).name(),
                         marked ? QStringLiteral("700") : QStringLiteral("400"),
                         marked ? QStringLiteral("3px solid ") + ring.name() : QStringLiteral("none")) +
                swatchFocusRule());
            connect(swatch, &QToolButton::clicked, this, [this, s] { chooseShade(s); });
            m_shadeRow->addWidget(swatch);
            if (s == focused) {
                swatch->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    m_shadeRow->addStretch(1);
}

void ColourPickerDialog::updateChosenLabel()
{
    const ThemeColors& colors = Theme::instance().colors();
    // name() leaves out the alpha, while the background below uses HexArgb and keeps it: a
    // translucent initial colour is painted translucent but written as #RRGGBB.
    m_chosenLabel->setText(m_chosen.name().toUpper());
    m_chosenLabel->setStyleSheet(
        QStringLiteral("QLabel#chosenColour { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 6px; padding: 6px; font-weight: 600; }")
            .arg(m_chosen.name(QColor::HexArgb), inkOn(m_chosen).name(), colors.outlineVariant.name()));
}

// The theme colours are copied into the returned text, so a button that uses it has to ask for it
// again after a theme change.
QString ColourPickerDialog::swatchStyle(const QColor& colour)
{
    const ThemeColors& colors = Theme::instance().colors();
    return QStringLiteral(
               "QPushButton#colourSwatch { background: %1; border: 1px solid %2; border-radius: 6px;"
               " padding: 0; min-height: 0; }"
               "QPushButton#colourSwatch:focus { border: 3px solid %3; }")
        .arg(colour.name(QColor::HexArgb), colors.outline.name(), colors.focusRing.name());
}

} // namespace kavira

#include "ColourPickerDialog.moc"
