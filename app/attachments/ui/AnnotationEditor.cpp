/*
 * A picture editor widget: a row of tool buttons above a drawing canvas, with the canvas holding
 * the picture, the mode, the colour, the brush size and the undo history. Buttons, menu entries
 * and shortcuts call the canvas, and its three signals lead back to refresh(), which reads the
 * canvas again and brings the bar in line. Colour and brush size have no signal of their own, so
 * the code here that sets them calls refresh() itself. A picture from a file or the clipboard ends
 * in replacePicture(). The canvas has to exist before the bar is built, and the bar before
 * applyTheme() or refresh() runs.
 */
#include "attachments/ui/AnnotationEditor.h"

#include "attachments/AttachmentError.h"
#include "attachments/ui/AnnotationCanvas.h"
#include "attachments/ui/PictureFile.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/Theme.h"

#include <QActionGroup>
#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QStandardPaths>
#include <QTextCursor>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kavira {

namespace {

// Symbols of the bar, from the icon font.
namespace Symbol {
// These code points lie in Unicode's private use area, where no standard character is assigned, so
// only the font gives them a meaning.
constexpr char16_t PanTool = 0xE925;
constexpr char16_t Line = 0xE15B;       // remove
constexpr char16_t Rectangle = 0xE3C6;  // crop_square
constexpr char16_t Drawing = 0xE155;    // gesture
constexpr char16_t Circle = 0xE836;     // radio_button_unchecked
constexpr char16_t Arrow = 0xE0B2;      // call_made
constexpr char16_t DashLine = 0xE5D3;   // more_horiz
constexpr char16_t Text = 0xE262;       // text_fields
constexpr char16_t LineWeight = 0xE91A; // line_weight
constexpr char16_t Undo = 0xE166;
constexpr char16_t Check = 0xE5CA;
constexpr char16_t ClearAll = 0xE16C; // delete_sweep
constexpr char16_t Open = 0xE2C8;     // folder_open
constexpr char16_t Paste = 0xE14F;    // content_paste
} // namespace Symbol

// The mode menu gets its entries in this order. A new mode needs an entry here and a case in both
// symbolOf() and modeText().
constexpr AnnotationMode kModes[] = {
    AnnotationMode::None,   AnnotationMode::Line,  AnnotationMode::Rectangle, AnnotationMode::Drawing,
    AnnotationMode::Circle, AnnotationMode::Arrow, AnnotationMode::DashLine,  AnnotationMode::Text};

// Serves both the menu entries and the mode button, so the two show the same symbol. The switch
// has no default, which lets compilers warn about a mode without a case; the return after it
// covers values outside the enumeration.
char16_t symbolOf(AnnotationMode mode)
{
    switch (mode) {
    case AnnotationMode::None:
        return Symbol::PanTool;
    case AnnotationMode::Line:
        return Symbol::Line;
    case AnnotationMode::Rectangle:
        return Symbol::Rectangle;
    case AnnotationMode::Drawing:
        return Symbol::Drawing;
    case AnnotationMode::Circle:
        return Symbol::Circle;
    case AnnotationMode::Arrow:
        return Symbol::Arrow;
    case AnnotationMode::DashLine:
        return Symbol::DashLine;
    case AnnotationMode::Text:
        return Symbol::Text;
    }
    return Symbol::Line;
}

// A round swatch of the colour with a thin ring, so white and black show on either theme.
QIcon swatch(const QColor& colour, const QColor& ring)
{
    // 40 device pixels at ratio 2 make a drawing area of 20 x 20. The circle spans 1.5 to 18.5,
    // and its ring of width 1 reaches half a unit further, to 1 and 19, so nothing is cut off at
    // the edge.
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ring, 1));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1.5, 1.5, 17, 17));
    return QIcon(pixmap);
}

// A short line as thick as the brush size shows on screen.
QIcon strokeIcon(int size, const QColor& colour)
{
    // At ratio 2 this is an area of 32 x 20 units, and the line runs along its middle at y = 10.
    QPixmap pixmap(64, 40);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The width stops at 18 so that the stroke fits the height of 20 with one unit free above and
    // below; larger sizes look alike here.
    painter.setPen(QPen(colour, std::min(size, 18), Qt::SolidLine, Qt::RoundCap));
    // Round caps reach half the width beyond the ends of the line. Size 2 gives an inset of 2 and
    // a line from 2 to 30, size 18 an inset of 10 and a line from 10 to 22; with caps both cover 1
    // to 31.
    const qreal inset = std::min(size, 18) / 2.0 + 1;
    painter.drawLine(QPointF(inset, 10), QPointF(32 - inset, 10));
    return QIcon(pixmap);
}

// Makes a button without an icon, as icons depend on the theme and are set by applyTheme() and
// refresh(). The text serves as tooltip and as accessible name, since most buttons show only a
// symbol. The caller puts the button into the layout.
QToolButton* barButton(QWidget* parent, const QString& name, const QString& text)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setIconSize(QSize(22, 22));
    button->setMinimumSize(36, 36);
    // Clicking a tool keeps the keyboard on the picture (a text being typed goes on); Tab still
    // reaches every tool.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

AnnotationEditor::AnnotationEditor(const Texts& texts, QWidget* parent) : QWidget(parent), m_texts(texts)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Created ahead of the bar because buildBar() connects buttons to it. That would also put it
    // first in Qt's default tab chain, which follows creation order, hence the explicit order
    // below.
    m_canvas = new AnnotationCanvas(this);
    m_canvas->setObjectName(QStringLiteral("annotationCanvas"));
    buildBar();
    layout->addWidget(m_canvas, 1);
    // Tab visits the bar first and then the picture, as they are laid out.
    const QList<QWidget*> order = tabOrder();
    // setTabOrder() places its second widget right after its first, so walking the list in
    // neighbouring pairs links the whole chain.
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }

    connect(m_canvas, &AnnotationCanvas::historyChanged, this, &AnnotationEditor::refresh);
    connect(m_canvas, &AnnotationCanvas::modeChanged, this, &AnnotationEditor::refresh);
    connect(m_canvas, &AnnotationCanvas::textEditingChanged, this, &AnnotationEditor::refresh);

    // This context limits the shortcut to times when the focus is in the editor or one of its
    // children, so the rest of the window keeps its own undo and paste keys.
    auto* undoKey = new QShortcut(QKeySequence::Undo, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(undoKey, &QShortcut::activated, m_canvas, &AnnotationCanvas::undo);
    auto* pasteKey =
        new QShortcut(QKeySequence::Paste, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(pasteKey, &QShortcut::activated, this, [this] { pastePicture(); });

    // Needs the finished bar, as it goes through the buttons and both menus to give them their
    // icons.
    applyTheme();
    connect(&Theme::instance(), &Theme::changed, this, &AnnotationEditor::applyTheme);
    refresh();
}

void AnnotationEditor::buildBar()
{
    auto* bar = new QHBoxLayout;
    bar->setSpacing(4);

    m_modeButton = barButton(this, QStringLiteral("changeMode"), m_texts.changeMode);
    m_modeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_modeButton->setPopupMode(QToolButton::InstantPopup);
    m_modeMenu = new QMenu(this);
    // An action group is exclusive by default, so checking one entry unchecks the one before.
    auto* modes = new QActionGroup(m_modeMenu);
    for (AnnotationMode mode : kModes) {
        QAction* action = m_modeMenu->addAction(modeText(mode));
        action->setCheckable(true);
        // applyTheme() and refresh() read this number back to tell which mode an entry stands for.
        action->setData(int(mode));
        modes->addAction(action);
        // triggered fires when the user picks an entry but not on setChecked(), so the check marks
        // set by refresh() do not come back here as a mode change.
        connect(action, &QAction::triggered, this, [this, mode] { m_canvas->setMode(mode); });
    }
    m_modeButton->setMenu(m_modeMenu);
    bar->addWidget(m_modeButton);

    m_colourButton = barButton(this, QStringLiteral("changeColour"), m_texts.changeColour);
    connect(m_colourButton, &QToolButton::clicked, this,
            [this] { startGuarded(QStringLiteral("Picture Editor"), chooseColour()); });
    bar->addWidget(m_colourButton);

    m_brushButton = barButton(this, QStringLiteral("changeBrushSize"), m_texts.changeBrushSize);
    m_brushButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_brushButton->setPopupMode(QToolButton::InstantPopup);
    m_brushMenu = new QMenu(this);
    auto* sizes = new QActionGroup(m_brushMenu);
    for (int size : kBrushSizes) {
        QAction* action = m_brushMenu->addAction(QString::number(size));
        action->setCheckable(true);
        action->setData(size);
        sizes->addAction(action);
        // The canvas has no signal for the brush size, so the bar is refreshed by hand.
        connect(action, &QAction::triggered, this, [this, size] {
            m_canvas->setBrushSize(size);
            refresh();
        });
    }
    m_brushButton->setMenu(m_brushMenu);
    bar->addWidget(m_brushButton);
    bar->addSpacing(8);

    m_undoButton = barButton(this, QStringLiteral("undo"), m_texts.undo);
    connect(m_undoButton, &QToolButton::clicked, m_canvas, &AnnotationCanvas::undo);
    bar->addWidget(m_undoButton);
    m_clearButton = barButton(this, QStringLiteral("clearAll"), m_texts.clearAll);
    connect(m_clearButton, &QToolButton::clicked, m_canvas, &AnnotationCanvas::clearAll);
    bar->addWidget(m_clearButton);
    m_doneButton = barButton(this, QStringLiteral("done"), m_texts.done);
    m_doneButton->setText(m_texts.done);
    m_doneButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_doneButton, &QToolButton::clicked, m_canvas, &AnnotationCanvas::finishText);
    bar->addWidget(m_doneButton);
    bar->addStretch(1);

    m_openButton = barButton(this, QStringLiteral("openPicture"), m_texts.openPicture);
    connect(m_openButton, &QToolButton::clicked, this, [this] {
        // A chooser set in m_chooseFile takes the place of the file dialog. Either way an empty
        // path means that nothing was chosen, and the picture stays.
        const QString path =
            m_chooseFile
                ? m_chooseFile()
                : QFileDialog::getOpenFileName(
                      this, m_texts.openPicture, startFolder(),
                      m_texts.pictureFiles + QStringLiteral(" (*.png *.jpg *.jpeg *.PNG *.JPG *.JPEG)"));
        if (!path.isEmpty()) {
            openPicture(path);
        }
    });
    bar->addWidget(m_openButton);
    m_pasteButton = barButton(this, QStringLiteral("pastePicture"), m_texts.pastePicture);
    connect(m_pasteButton, &QToolButton::clicked, this, [this] { pastePicture(); });
    bar->addWidget(m_pasteButton);

    // The cast relies on the constructor having installed a QVBoxLayout. The bar is added before
    // the canvas and therefore sits on top.
    static_cast<QVBoxLayout*>(layout())->addLayout(bar);
}

// The buttons from left to right, then the canvas. It must be called after buildBar(), which fills
// in the button members.
QList<QWidget*> AnnotationEditor::tabOrder() const
{
    return {m_modeButton, m_colourButton, m_brushButton, m_undoButton, m_clearButton,
            m_doneButton, m_openButton,   m_pasteButton, m_canvas};
}

QString AnnotationEditor::modeText(AnnotationMode mode) const
{
    switch (mode) {
    case AnnotationMode::None:
        return m_texts.modeNone;
    case AnnotationMode::Line:
        return m_texts.modeLine;
    case AnnotationMode::Rectangle:
        return m_texts.modeRectangle;
    case AnnotationMode::Drawing:
        return m_texts.modeDrawing;
    case AnnotationMode::Circle:
        return m_texts.modeCircle;
    case AnnotationMode::Arrow:
        return m_texts.modeArrow;
    case AnnotationMode::DashLine:
        return m_texts.modeDashLine;
    case AnnotationMode::Text:
        return m_texts.modeText;
    }
    return QString();
}

// Returns true only when the picture was replaced. The file is read completely before the canvas
// is touched, so an AttachmentError leaves the current picture and its drawings as they are and
// shows a toast.
bool AnnotationEditor::openPicture(const QString& path)
{
    QImage picture;
    try {
        picture = PictureFile::read(path, PictureFile::kLongSideLimit);
    } catch (const AttachmentError& error) {
        qDebug().noquote() << "picture not opened:" << error.what();
        Feedback::sink().errorToast(m_texts.pictureUnreadable);
        return false;
    }
    m_canvas->replacePicture(picture);
    return true;
}

// Tries the sources in a fixed order: a text being typed takes the clipboard's text, then image
// data, then a single local file. Several files or a remote address end in the toast. The result
// says whether the picture was replaced, so it is false after pasting into a text too.
bool AnnotationEditor::pastePicture()
{
    if (m_canvas->editingText()) {
        // Ctrl+V while typing a text pastes the clipboard's text into it.
        m_canvas->editedText()->textCursor().insertText(QGuiApplication::clipboard()->text());
        return false;
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data && data->hasImage()) {
        // Image data that cannot be converted gives a null image and falls through to the file
        // check below.
        const QImage picture = qvariant_cast<QImage>(data->imageData());
        if (!picture.isNull()) {
            // Clipboard images do not pass through PictureFile::read(), which is given the size
            // limit for files, so the limit is applied here.
            m_canvas->replacePicture(PictureFile::limitSize(picture));
            return true;
        }
    }
    // A picture file copied in the file manager.
    if (data && data->hasUrls() && data->urls().size() == 1 && data->urls().first().isLocalFile()) {
        // openPicture() shows its own toast on failure, so its result is returned directly and no
        // second message follows.
        return openPicture(data->urls().first().toLocalFile());
    }
    Feedback::sink().errorToast(m_texts.clipboardNoPicture);
    return false;
}

// writableLocation() may name a folder that does not exist, so each candidate is checked on disk.
// Pictures comes before Documents, and the home folder is the fallback.
QString AnnotationEditor::startFolder()
{
    for (const auto location : {QStandardPaths::PicturesLocation, QStandardPaths::DocumentsLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            return folder;
        }
    }
    return QDir::homePath();
}

// Suspends while the colour is being chosen. m_choosingColour turns away further clicks in the
// meantime, so one choice is open at a time.
QCoro::Task<void> AnnotationEditor::chooseColour()
{
    if (!m_chooseColour || m_choosingColour) {
        co_return;
    }
    // The editor may be destroyed while the coroutine waits. This pointer lives in the coroutine's
    // own frame and turns null in that case, so it has to be tested before any member is used
    // after the co_await.
    QPointer<AnnotationEditor> self(this);
    m_choosingColour = true;
    auto pending = m_chooseColour(m_canvas->colour());
    const QColor chosen = co_await pending;
    if (!self) {
        co_return;
    }
    m_choosingColour = false;
    m_canvas->setColour(chosen);
    refresh();
}

void AnnotationEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyTheme();
    }
}

// Icons are drawn in a fixed colour and do not follow the theme by themselves, so they are made
// anew on each change. The mode and colour buttons also depend on the canvas's state; refresh() at
// the end draws those two.
void AnnotationEditor::applyTheme()
{
    const ThemeColors& colors = Theme::instance().colors();
    // darker(130) divides the brightness by 1.3, so a value of 65 becomes 50.
    m_canvas->setBackgroundBrush(colors.dark ? colors.surface.darker(130) : colors.outlineVariant);
    const QColor ink = colors.onSurfaceVariant;
    m_brushButton->setIcon(Glyphs::icon(Symbol::LineWeight, ink, 22));
    m_undoButton->setIcon(Glyphs::icon(Symbol::Undo, ink, 22));
    m_clearButton->setIcon(Glyphs::icon(Symbol::ClearAll, ink, 22));
    m_doneButton->setIcon(Glyphs::icon(Symbol::Check, colors.primary, 22));
    m_openButton->setIcon(Glyphs::icon(Symbol::Open, ink, 22));
    m_pasteButton->setIcon(Glyphs::icon(Symbol::Paste, ink, 22));
    for (QAction* action : m_modeMenu->actions()) {
        action->setIcon(Glyphs::icon(symbolOf(AnnotationMode(action->data().toInt())), ink, 20));
    }
    for (QAction* action : m_brushMenu->actions()) {
        action->setIcon(strokeIcon(action->data().toInt(), colors.onSurface));
    }
    refresh();
}

// Copies the canvas's state into the bar and remembers nothing itself, so it can be repeated at
// will once the bar exists.
void AnnotationEditor::refresh()
{
    const ThemeColors& colors = Theme::instance().colors();
    const AnnotationMode mode = m_canvas->mode();
    m_modeButton->setText(modeText(mode));
    m_modeButton->setIcon(Glyphs::icon(symbolOf(mode), colors.onSurfaceVariant, 22));
    m_modeButton->setAccessibleDescription(modeText(mode));
    for (QAction* action : m_modeMenu->actions()) {
        // The menus show symbols where a check mark would go: the current entry is bold.
        const bool current = AnnotationMode(action->data().toInt()) == mode;
        action->setChecked(current);
        // Starting from the menu's own font each time keeps bold from sticking to an entry that is
        // no longer current.
        QFont font = m_modeMenu->font();
        font.setBold(current);
        action->setFont(font);
    }
    m_colourButton->setIcon(swatch(m_canvas->colour(), colors.outline));
    // Gives screen readers the colour that the swatch only shows: the starting colour reads
    // #4CAF50.
    m_colourButton->setAccessibleDescription(m_canvas->colour().name(QColor::HexRgb).toUpper());
    m_brushButton->setText(QString::number(m_canvas->brushSize()));
    for (QAction* action : m_brushMenu->actions()) {
        // A size that is not among the menu's entries leaves them all plain, while the button
        // still shows its number.
        const bool current = action->data().toInt() == m_canvas->brushSize();
        action->setChecked(current);
        QFont font = m_brushMenu->font();
        font.setBold(current);
        action->setFont(font);
    }
    // A text being typed counts as well: during the very first text the history can still be
    // empty, yet undo and clear stay within reach.
    m_undoButton->setEnabled(m_canvas->canUndo() || m_canvas->editingText());
    m_clearButton->setEnabled(m_canvas->hasDrawings() || m_canvas->editingText());
    // Hidden rather than disabled outside text editing; Tab skips hidden widgets, so its place in
    // the tab order does no harm.
    m_doneButton->setVisible(m_canvas->editingText());
}

} // namespace kavira
