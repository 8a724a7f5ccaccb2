#pragma once

#include "shell/ui/DialogFrame.h"

#include <QColor>
#include <QList>
#include <QRgb>
#include <QString>
#include <qcoro/qcorotask.h>

class QButtonGroup;
class QGridLayout;
class QHBoxLayout;
class QLabel;

namespace kavira {

// A colour chosen from the Material Design swatches: a "Primary" page with the 19 primary colours
// in shades 50 to 900 and an "Accent" page with the 16 accent colours in shades A100, A200, A400
// and A700. The user picks a colour, then one of its shades; there is no colour wheel.
class ColourPickerDialog : public DialogFrame
{
    Q_OBJECT

public:
    enum class Page
    {
        Primary,
        Accent
    };

    // One colour of a page with its shades, lightest first.
    struct Family
    {
        QString name; // lower camel case: "deepPurple"
        QList<QString> shadeNames;
        QList<QRgb> shades;
        int mainShade = 0; // the index picked when the colour itself is chosen
    };

    // Opens the picker over host's window on initial; gives the chosen colour, or initial when
    // the picker is cancelled or closed (also when its window goes away).
    static QCoro::Task<QColor> pick(QWidget* host, QString title, QColor initial);
    // The style of a swatch button (object name "colourSwatch") that shows a colour and opens
    // this dialog: the colour, a thin outline and the theme's focus ring.
    static QString swatchStyle(const QColor& colour);

    static const QList<Family>& families(Page page);

    // Shown here; the colour given back on confirming.
    ColourPickerDialog(QWidget* host, const QString& title, const QColor& initial);

    QColor chosenColour() const { return m_chosen; }
    Page page() const { return m_page; }
    int familyIndex() const { return m_family; }
    int shadeIndex() const { return m_shade; }

    // What a click on a page switch, a colour or a shade does.
    void showPage(Page page);
    void chooseFamily(int index);
    void chooseShade(int index);

protected:
    void confirm() override;

private:
    void styleSwitch();
    void rebuildFamilies();
    void rebuildShades();
    void updateChosenLabel();

    QColor m_initial;
    QColor m_chosen;
    Page m_page = Page::Primary;
    int m_family = -1; // none marked
    int m_shade = -1;

    QButtonGroup* m_pageButtons = nullptr;
    QGridLayout* m_familyGrid = nullptr;
    QHBoxLayout* m_shadeRow = nullptr;
    QLabel* m_chosenLabel = nullptr;
};

} // namespace kavira
