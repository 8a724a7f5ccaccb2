/*
 * Lets the user draw on the picture at one path and writes the result back to that path. The
 * constructor measures what surrounds the canvas, loads the file or a blank picture, and fits the
 * canvas to the window, which each resize repeats. Saving renders the canvas first, then leaves
 * encoding and writing to a pool thread while the dialog stays open. After success it marks the
 * picture as changed if one was written, closes the dialog and publishes PictureSaved; a failed
 * write leaves the dialog open for another try.
 */
#include "screens/vault/PictureEditorDialog.h"

#include "attachments/AttachmentError.h"
#include "attachments/ui/AnnotationCanvas.h"
#include "attachments/ui/PictureFile.h"
#include "screens/vault/ColourPickerDialog.h"
#include "session/AppState.h"
#include "session/OffThread.h"
#include "shell/EventBus.h"
#include "shell/Events.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kavira {

namespace {

// Room kept free around the card inside the window.
constexpr int kWindowMargin = 24;
// Lower limit for both sides of the canvas; in a smaller window the canvas keeps this size. It
// must not exceed kAreaWidth or kAreaHeight, since std::clamp needs ordered bounds.
constexpr int kSmallestArea = 240;

} // namespace

AnnotationEditor::Texts PictureEditorDialog::editorTexts()
{
    AnnotationEditor::Texts texts;
    texts.modeNone = QStringLiteral("None / Zoom");
    texts.modeLine = QStringLiteral("Line");
    texts.modeRectangle = QStringLiteral("Rectangle");
    texts.modeDrawing = QStringLiteral("Drawing");
    texts.modeCircle = QStringLiteral("Circle");
    texts.modeArrow = QStringLiteral("Arrow");
    texts.modeDashLine = QStringLiteral("Dash line");
    texts.modeText = QStringLiteral("Text");
    texts.changeMode = QStringLiteral("Change Mode");
    texts.changeColour = QStringLiteral("Change Color");
    texts.changeBrushSize = QStringLiteral("Change Brush Size");
    texts.undo = QStringLiteral("Undo");
    texts.done = QStringLiteral("Done");
    texts.clearAll = QStringLiteral("Clear All Progress");
    texts.openPicture = translate(LocaleKey::OpenPicture);
    texts.pastePicture = translate(LocaleKey::PastePicture);
    texts.pictureFiles = translate(LocaleKey::PictureFiles);
    texts.pictureUnreadable = translate(LocaleKey::PictureUnreadable);
    texts.clipboardNoPicture = translate(LocaleKey::ClipboardNoPicture);
    return texts;
}

PictureEditorDialog::PictureEditorDialog(QWidget* host, const QString& filePath)
    : DialogFrame(host, translate(LocaleKey::ImageTitle), {translate(LocaleKey::Save), Glyph::Check},
                  {translate(LocaleKey::Cancel), Glyph::Close}),
      m_filePath(filePath)
{
    m_editor = new AnnotationEditor(editorTexts(), card());
    m_editor->setObjectName(QStringLiteral("annotationEditor"));
    m_editor->canvas()->setAccessibleName(translate(LocaleKey::Image));
    m_editor->setColourChooser([this](QColor current) {
        return ColourPickerDialog::pick(this, QStringLiteral("Change Color"), current);
    });
    contentLayout()->addWidget(m_editor);
    setInitialFocus(m_editor->canvas());
    // Top to bottom: the close button, the editor's bar and picture, then save and cancel (the
    // frame made its buttons before the editor existed).
    QList<QWidget*> order{closeButton()};
    order << m_editor->tabOrder() << firstButton() << secondButton();
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }

    m_editor->canvas()->setFixedSize(kAreaWidth, kAreaHeight);
    card()->setFixedWidth(kAreaWidth + cardLayout()->contentsMargins().left() +
                          cardLayout()->contentsMargins().right());
    // Measured while the canvas has its full height, so the difference is the height of everything
    // else on the card. fitToWindow() subtracts it, so this must come before the first call.
    m_chromeHeight = card()->sizeHint().height() - kAreaHeight;
    loadFile();
    fitToWindow();
}

PictureEditorDialog* PictureEditorDialog::open(QWidget* host, const QString& filePath)
{
    auto* dialog = new PictureEditorDialog(host, filePath);
    dialog->OverlayDialog::open();
    return dialog;
}

void PictureEditorDialog::loadFile()
{
    const QFileInfo file(m_filePath);
    // A missing or empty file goes straight to the blank picture without a message; one that
    // cannot be read gets there too, but after a toast.
    if (file.exists() && file.size() > 0) {
        try {
            m_editor->canvas()->setPicture(PictureFile::read(m_filePath));
            return;
        } catch (const AttachmentError& error) {
            qDebug().noquote() << "picture editor:" << error.what();
            Feedback::sink().errorToast(translate(LocaleKey::PictureUnreadable));
        }
    }
    m_editor->canvas()->setPicture(QImage::fromData(PictureFile::blankPicture(), "png"));
}

void PictureEditorDialog::fitToWindow()
{
    const QSize room = size();
    // Without a usable size yet, the canvas keeps the full size the constructor gave it.
    if (room.isEmpty()) {
        return;
    }
    const QMargins margins = cardLayout()->contentsMargins();
    const int width = std::clamp(room.width() - 2 * kWindowMargin - margins.left() - margins.right(),
                                 kSmallestArea, kAreaWidth);
    // With 200 of chrome, a window 600 high leaves 600 - 48 - 200 = 352, subject to the upper
    // limit; one 400 high leaves 152, which is raised to 240.
    const int height =
        std::clamp(room.height() - 2 * kWindowMargin - m_chromeHeight, kSmallestArea, kAreaHeight);
    m_editor->canvas()->setFixedSize(width, height);
    card()->setFixedWidth(width + margins.left() + margins.right());
}

void PictureEditorDialog::resizeEvent(QResizeEvent* event)
{
    // Done before the frame handles the event, so the frame works with the card's new size.
    fitToWindow();
    DialogFrame::resizeEvent(event);
}

void PictureEditorDialog::confirm()
{
    startGuarded(QStringLiteral("Picture Editor"), save());
}

QCoro::Task<void> PictureEditorDialog::save()
{
    // A second confirm during a running save ends here, so two writes to the same path never
    // overlap from this dialog.
    if (m_saving) {
        co_return;
    }
    m_saving = true;
    firstButton()->setEnabled(false);
    // The text being typed belongs to the picture.
    m_editor->canvas()->finishText();
    const QImage finished = m_editor->canvas()->render();
    const QString path = m_filePath;
    // The dialog may be destroyed while the write is awaited. After the co_await its members are
    // therefore reached only through this pointer, and the worker gets copies of the image and
    // path.
    QPointer<PictureEditorDialog> self(this);
    // Encoding and writing run off the window's thread; the file is replaced only when the whole
    // new picture is on the disk.
    auto pending = runOffThread(QThreadPool::globalInstance(), [finished, path] {
        // A null image leaves an existing file untouched and otherwise creates an empty one, which
        // loadFile() treats as no picture. The false result keeps pictureChanged from being set.
        if (finished.isNull()) {
            if (!QFile::exists(path)) {
                PictureFile::write(path, QByteArray());
            }
            return false;
        }
        PictureFile::write(path, PictureFile::encodePng(finished));
        return true;
    });
    bool written = false;
    try {
        written = co_await pending;
    } catch (const AttachmentError& error) {
        qWarning().noquote() << "picture editor:" << error.what();
        Feedback::sink().errorToast(translate(LocaleKey::PictureNotSaved));
        // The drawing is still on the canvas, so lifting the flag and enabling the button lets the
        // user save again.
        if (self) {
            self->m_saving = false;
            self->firstButton()->setEnabled(true);
        }
        co_return;
    }
    if (written) {
        AppState::instance().pictureChanged = true;
    }
    if (self) {
        self->accept();
    }
    // Published after pictureChanged is set, so subscribers can already read it. It is sent even
    // when no image was written or the dialog is gone, but not after the failure handled above.
    EventBus::instance().publish(PictureSaved{});
}

} // namespace kavira
