// The picture editor: drawing with the mouse and the keyboard on a real canvas, the exported PNG
// read back pixel by pixel, the dialog's save and cancel on a real file, pictures opened from files
// made here (JPEGs with a hand-built EXIF orientation, oversized and broken files) and pasted from
// the clipboard.
#include "UiTestMain.h"
#include "attachments/ui/AnnotationCanvas.h"
#include "attachments/ui/PictureFile.h"
#include "screens/vault/ColourPickerDialog.h"
#include "screens/vault/PictureEditorDialog.h"
#include "session/AppState.h"
#include "shell/Events.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/ToastLayer.h"
#include "support/EventRecorder.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsTextItem>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QtEndian>

#include <functional>
#include <memory>

using namespace kavira;

namespace {

// Samples are compared with this for exact equality, alpha included, so a sampled point must lie
// well inside a stroke; an antialiased edge pixel would not match. It is the same colour as the
// canvas default checked in editorStartsAsTheDialogSays.
constexpr QRgb kGreen = 0xFF4CAF50;
constexpr QRgb kWhite = 0xFFFFFFFF;

// A file that cannot be opened gives an empty array, the same as an empty file, so callers compare
// the result with bytes that are known not to be empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The checks return from this helper, not from the test that called it: a failed write is recorded
// as a failure, but the calling test still runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The chunks of a PNG file by type, read by hand (not through the decoder under test).
QMap<QByteArray, QByteArray> pngChunks(const QByteArray& png)
{
    // Without the PNG signature the map stays empty, so a caller notices by the missing IHDR
    // entry.
    QMap<QByteArray, QByteArray> chunks;
    if (!png.startsWith("\x89PNG\r\n\x1a\n")) {
        return chunks;
    }
    qsizetype at = 8;
    // A chunk is at least 12 bytes long: length, type and checksum of four bytes each. Asking for
    // that many keeps the two reads below inside the data.
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        // Chunks of the same type are joined, as image data may be split over several IDAT chunks.
        // mid() stops at the end of the data if the length claims too much.
        chunks[type] += png.mid(at + 8, length);
        // The length field counts the data alone, hence the extra 12. An IHDR of 13 bytes moves
        // the position from 8 to 33. The cast widens the length before the addition, so a huge
        // value does not wrap around in 32 bits.
        at += 12 + qsizetype(length);
    }
    return chunks;
}

// Writes the picture into memory through a QBuffer; quality -1 leaves the choice to the format's
// own default. The bytes can then be cut, extended or written to a file by the tests.
QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A JPEG whose EXIF block (an APP1 segment right after the start marker, written here byte by
// byte) carries the orientation tag 0x0112 with the given value.
QByteArray jpegWithOrientation(const QImage& stored, quint16 orientation)
{
    // The high quality keeps the flat colours close to the originals, so that quadrantColour can
    // still tell them apart after decoding.
    const QByteArray jpeg = encode(stored, "jpeg", 95);
    // The lengths are given explicitly here and below because the data contains zero bytes; a
    // plain C string would end at the first one.
    QByteArray tiff("MM\0*\0\0\0\x08", 8);             // big-endian TIFF header, first directory at 8
    tiff += QByteArray("\0\x01", 2);                   // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // orientation, SHORT, count 1
    // In a big-endian TIFF a SHORT stands in the first two bytes of the four-byte value field,
    // high byte first. The two zero bytes added next fill up the rest of the field.
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xFF);
    tiff += QByteArray("\0\0", 2);
    tiff += QByteArray("\0\0\0\0", 4); // no next directory
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    // The segment length counts its own two bytes but not the marker. Here the TIFF part is 26
    // bytes and the body 32, so the field holds 34, written as 0x00 0x22.
    app1 += char((body.size() + 2) >> 8);
    app1 += char((body.size() + 2) & 0xFF);
    app1 += body;
    // The first two bytes of a JPEG are its start marker. The new segment goes directly behind
    // them, and the rest of the encoded file follows unchanged.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// A picture in four quadrants: red, green / blue, yellow.
QImage quadrants(int width, int height)
{
    // A new QImage has undefined pixels, so the four rectangles must cover it completely. The
    // right and lower ones take the remainder (width - width / 2), which leaves no gap when a side
    // is odd.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, QColor(255, 0, 0));
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(0, 255, 0));
    painter.fillRect(0, height / 2, width / 2, height - height / 2, QColor(0, 0, 255));
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, QColor(255, 255, 0));
    return image;
}

// The quadrant colour nearest to a pixel (JPEG shifts colours a little).
QString quadrantColour(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    const std::pair<const char*, QColor> named[] = {{"red", QColor(255, 0, 0)},
                                                    {"green", QColor(0, 255, 0)},
                                                    {"blue", QColor(0, 0, 255)},
                                                    {"yellow", QColor(255, 255, 0)}};
    QString best;
    int bestDistance = INT_MAX;
    for (const auto& [name, colour] : named) {
        // The distance is the sum of the three channel differences. A red that JPEG turned into
        // (250, 5, 3) is 13 away from red but 258 away from yellow.
        const int d = std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                      std::abs(c.blue() - colour.blue());
        // The strict comparison keeps the earlier entry on a tie, and the first entry always beats
        // the starting value, so the result is never empty.
        if (d < bestDistance) {
            bestDistance = d;
            best = QString::fromLatin1(name);
        }
    }
    return best;
}

QString hex(QRgb rgb)
{
    // The mask drops the alpha byte and the number is padded to six digits, so opaque black reads
    // "#000000". The expected strings in the tests are therefore written in upper case.
    return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// Qt Test runs the private slots, with init and cleanup around each test run and once more per
// data row, so no test sees another's window or folder. Slots ending in _data supply the rows for
// the test of the same name. A test calls openDialog first, because canvas(), drag() and
// exported() all go through m_dialog.
class TestPictureEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void blankPictureIsAWhiteOneBitPalettePng();
    void editorStartsAsTheDialogSays();
    void shapesLandInTheExportAtThePicturesSize_data();
    void shapesLandInTheExportAtThePicturesSize();
    void undoTakesBackTheLastStepAndClearAllEverything();
    void textIsTypedAndPlaced();
    void tabLeavesThePicture();
    void wheelZoomsAboutTheMouseAndDragPans();
    void saveWithoutDrawingRewritesTheFile();
    void saveKeepsTheDrawingsAndTheSize();
    void closingWithoutSavingLeavesTheFileByteIdentical_data();
    void closingWithoutSavingLeavesTheFileByteIdentical();
    void aFailedSaveKeepsTheDialogOpen();
    void openedPicturesLandUpright_data();
    void openedPicturesLandUpright();
    void badFilesChangeNothing_data();
    void badFilesChangeNothing();
    void pastedPictureReplacesTheOldOneUntilUndo();
    void fileDialogStartsInAFolderThatExists();
    void colourAndBrushSizeChangeTheNextShape();
    void dialogFitsASmallWindow();

private:
    // Writes the given bytes to m_path and opens the dialog on that file; without an argument the
    // test starts from the blank 1080 x 1920 picture.
    PictureEditorDialog* openDialog(const QByteArray& picture = PictureFile::blankPicture());
    // Valid while the dialog exists. Once a save has closed it, tests must read the file at m_path
    // instead of asking the canvas.
    AnnotationCanvas* canvas() const { return m_dialog->editor()->canvas(); }
    // Drags over the canvas through the picture points; gives the picture points the mouse hit.
    QList<QPointF> drag(const QList<QPointF>& points);
    // Decodes a fresh export at each call, so tests look at the PNG bytes the canvas produces and
    // not at what the view paints. The result of exportPng is dereferenced unchecked, which
    // presumes that the export succeeds.
    QImage exported() const { return QImage::fromData(*canvas()->exportPng(), "png"); }
    QString lastToast() const { return m_toasts->hasToast() ? m_toasts->visibleMessage() : QString(); }

    // The folder is deleted with its contents when the next init replaces this pointer, or at the
    // latest together with the test object.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child. It must not be used between cleanup and the next init, which
    // sets it anew.
    ToastLayer* m_toasts = nullptr;
    // Becomes null by itself when the dialog is deleted; the save tests wait for exactly that to
    // know that the dialog has finished.
    QPointer<PictureEditorDialog> m_dialog;
    QString m_path;
};

void TestPictureEditor::init()
{
    // AppState is one instance for the whole program, so a save in an earlier test would otherwise
    // leave this flag set and spoil the tests that expect it to be false.
    AppState::instance().pictureChanged = false;
    m_folder = std::make_unique<QTemporaryDir>();
    m_path = m_folder->filePath(QStringLiteral("temp.png"));
    m_window = std::make_unique<QWidget>();
    // Large enough for the editor's full 600 x 900 area, on which the pixel calculations in
    // several tests depend. dialogFitsASmallWindow shrinks the window itself.
    m_window->resize(1000, 1200);
    m_toasts = new ToastLayer(m_window.get());
    Feedback::install(m_toasts);
    m_window->show();
    // The tests send real mouse and key events and map coordinates through the widgets, so the
    // window has to be on the screen before a dialog is opened in it.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestPictureEditor::cleanup()
{
    // The toast layer dies with the window on the next line, so it is taken out of Feedback first;
    // otherwise Feedback would be left with a pointer to a deleted layer.
    Feedback::install(nullptr);
    m_window.reset();
    // Events still queued from the teardown are handled here and do not run into the next test.
    test::drainEvents();
    // The clipboard is shared by the whole application, and the paste test leaves a picture file's
    // address in it.
    QGuiApplication::clipboard()->clear();
}

PictureEditorDialog* TestPictureEditor::openDialog(const QByteArray& picture)
{
    // The file has to be there before the dialog opens on its path.
    writeFile(m_path, picture);
    m_dialog = PictureEditorDialog::open(m_window.get(), m_path);
    // Callers map picture points to view pixels right after this, so pending events are handled
    // first to let the dialog settle.
    test::drainEvents();
    return m_dialog;
}

// The first point presses the button, the later ones move the mouse, and the release comes at the
// last point. One point alone is thus a click without a drag. The list must not be empty, since
// its last point is read.
QList<QPointF> TestPictureEditor::drag(const QList<QPointF>& points)
{
    QWidget* viewport = canvas()->viewport();
    QList<QPointF> hit;
    for (qsizetype i = 0; i < points.size(); ++i) {
        // Mouse positions are whole view pixels, and at the fitted scale one of them spans 1920 /
        // 900, about 2.13, picture pixels. The point actually hit can lie about one picture pixel
        // off the one asked for, so it is mapped back and returned for the tests to calculate
        // with.
        const QPoint at = canvas()->mapFromScene(points[i]);
        hit << canvas()->mapToScene(at);
        if (i == 0) {
            QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        } else {
            QTest::mouseMove(viewport, at);
        }
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, canvas()->mapFromScene(points.last()));
    return hit;
}

void TestPictureEditor::blankPictureIsAWhiteOneBitPalettePng()
{
    const QByteArray png = PictureFile::blankPicture();
    // At one bit per pixel the raw picture would take 1080 * 1920 / 8 = 259200 bytes; the limit
    // shows that it is really compressed.
    QVERIFY2(png.size() < 1000, qPrintable(QString::number(png.size())));
    const QMap<QByteArray, QByteArray> chunks = pngChunks(png);
    const QByteArray header = chunks.value("IHDR");
    // This check has to come before the reads below: it ends the test on a header of the wrong
    // size, so the offsets up to 12 stay inside the data.
    QCOMPARE(header.size(), 13);
    QCOMPARE(qFromBigEndian<quint32>(header.constData()), 1080u);
    QCOMPARE(qFromBigEndian<quint32>(header.constData() + 4), 1920u);
    QCOMPARE(int(header[8]), 1);  // bits per pixel
    QCOMPARE(int(header[9]), 3);  // palette image
    QCOMPARE(int(header[12]), 0); // not interlaced
    // The palette holds one entry of three bytes, white, so there is no second colour that a pixel
    // could refer to.
    QCOMPARE(chunks.value("PLTE"), QByteArray("\xFF\xFF\xFF", 3));
    QImage white(1080, 1920, QImage::Format_RGB32);
    white.fill(Qt::white);
    // Both sides are brought to the same format, so the comparison is about pixels and not about
    // how a palette image is stored.
    QCOMPARE(QImage::fromData(png, "png").convertToFormat(QImage::Format_RGB32), white);
}

void TestPictureEditor::editorStartsAsTheDialogSays()
{
    openDialog();
    QCOMPARE(canvas()->mode(), AnnotationMode::Line);
    QCOMPARE(canvas()->brushSize(), 2);
    QCOMPARE(canvas()->colour(), QColor(0x4C, 0xAF, 0x50));
    QCOMPARE(m_dialog->titleLabel()->text(), translate(LocaleKey::ImageTitle));
    QCOMPARE(m_dialog->firstButton()->text(), translate(LocaleKey::Save));
    QCOMPARE(m_dialog->secondButton()->text(), translate(LocaleKey::Cancel));
    AnnotationEditor* editor = m_dialog->editor();
    const QList<std::pair<QToolButton*, QString>> controls{
        {editor->modeButton(), QStringLiteral("Change Mode")},
        {editor->colourButton(), QStringLiteral("Change Color")},
        {editor->brushButton(), QStringLiteral("Change Brush Size")},
        {editor->undoButton(), QStringLiteral("Undo")},
        {editor->doneButton(), QStringLiteral("Done")},
        {editor->clearButton(), QStringLiteral("Clear All Progress")},
        {editor->openButton(), translate(LocaleKey::OpenPicture)},
        {editor->pasteButton(), translate(LocaleKey::PastePicture)},
    };
    // The accessible name is what a screen reader speaks for a button, so it is held to the same
    // text as the tooltip.
    for (const auto& [button, text] : controls) {
        QCOMPARE(button->toolTip(), text);
        QCOMPARE(button->accessibleName(), text);
    }
    QStringList modes;
    for (QAction* action : editor->modeMenu()->actions()) {
        modes << action->text();
    }
    // The order counts as well as the texts: a new or moved mode has to be entered here at its
    // place in the menu.
    QCOMPARE(modes, QStringList({"None / Zoom", "Line", "Rectangle", "Drawing", "Circle", "Arrow",
                                 "Dash line", "Text"}));
    // The picture is fitted into the editor's area, which is 600 x 900 when the window has room.
    QCOMPARE(canvas()->size(), QSize(600, 900));
    // The scale is the smaller of 600 / 1080 and 900 / 1920, that is 0.46875. The picture then
    // fills the full height but only 506 of the 600 pixels across, so just the vertical positions
    // are compared with the area's edges.
    QCOMPARE(canvas()->mapFromScene(QPointF(0, 0)).y(), 0);
    QCOMPARE(canvas()->mapFromScene(QPointF(1080, 1920)).y(), 900);
}

void TestPictureEditor::shapesLandInTheExportAtThePicturesSize_data()
{
    // Each row gives a mode, the points to drag through and two functions that compute sample
    // points. They are functions because the points hit are known only after the drag, when mouse
    // positions have been rounded to view pixels.
    QTest::addColumn<AnnotationMode>("mode");
    QTest::addColumn<QList<QPointF>>("path");
    // Offsets from the drawn points: where the shape runs (green) and where it does not (white),
    // as functions of the points the mouse really hit.
    QTest::addColumn<std::function<QList<QPointF>(const QList<QPointF>&)>>("onShape");
    QTest::addColumn<std::function<QList<QPointF>(const QList<QPointF>&)>>("offShape");
    using Points = QList<QPointF>;
    // Samples a straight stroke at a quarter, half and three quarters of its length, which stays
    // clear of the two ends.
    const auto along = [](const Points& p) {
        return Points{p[0] + (p[1] - p[0]) * 0.25, p[0] + (p[1] - p[0]) * 0.5, p[0] + (p[1] - p[0]) * 0.75};
    };
    // The white samples lie 100 picture pixels below and above the line, plus one far away near
    // the lower left corner.
    QTest::newRow("line")
        << AnnotationMode::Line << Points{{200, 400}, {880, 400}} << std::function(along)
        << std::function([](const Points& p) {
               return Points{p[0] + QPointF(300, 100), p[0] + QPointF(300, -100), {100, 1800}};
           });
    QTest::newRow("rectangle") << AnnotationMode::Rectangle << Points{{200, 300}, {880, 1500}}
                               << std::function([](const Points& p) {
                                      // Takes the middle of each of the four sides; the white
                                      // sample at the centre then shows that the rectangle is an
                                      // outline and not filled.
                                      const QRectF r(p[0], p[1]);
                                      return Points{{r.center().x(), r.top()},
                                                    {r.center().x(), r.bottom()},
                                                    {r.left(), r.center().y()},
                                                    {r.right(), r.center().y()}};
                                  })
                               << std::function([](const Points& p) {
                                      return Points{QRectF(p[0], p[1]).center(), {100, 100}, {1000, 1800}};
                                  });
    // The drag starts at the centre and its length is the radius: from (540, 960) to (840, 960)
    // gives 300. The centre must stay white, as must a point 60 beyond the lowest part of the
    // circle, at about (540, 1320).
    QTest::newRow("circle") << AnnotationMode::Circle << Points{{540, 960}, {840, 960}}
                            << std::function([](const Points& p) {
                                   const qreal r = QLineF(p[0], p[1]).length();
                                   return Points{p[0] + QPointF(r, 0), p[0] - QPointF(r, 0),
                                                 p[0] + QPointF(0, r), p[0] - QPointF(0, r)};
                               })
                            << std::function([](const Points& p) {
                                   return Points{p[0], p[0] + QPointF(0, QLineF(p[0], p[1]).length() + 60)};
                               });
    // The first white sample is the middle between the first and the third point, about (400,
    // 400). A stroke that skipped the second point, (400, 260), and cut straight across would
    // colour it.
    QTest::newRow("free drawing") << AnnotationMode::Drawing
                                  << Points{{200, 200}, {400, 260}, {600, 600}, {600, 1000}}
                                  << std::function([](const Points& p) {
                                         return Points{p[1], p[2], (p[2] + p[3]) / 2};
                                     })
                                  << std::function([](const Points& p) {
                                         return Points{QLineF(p[0], p[2]).center(), {900, 1500}};
                                     });
    // The samples are the middle of the shaft, about (500, 1300), and the end of the drag, where
    // the tip is. The white sample lies 300 to the right of the start, well below the shaft.
    QTest::newRow("arrow") << AnnotationMode::Arrow << Points{{200, 1600}, {800, 1000}}
                           << std::function([](const Points& p) {
                                  return Points{(p[0] + p[1]) / 2, p[1]};
                              })
                           << std::function([](const Points& p) { return Points{p[0] + QPointF(300, 0)}; });
}

void TestPictureEditor::shapesLandInTheExportAtThePicturesSize()
{
    QFETCH(AnnotationMode, mode);
    QFETCH(QList<QPointF>, path);
    QFETCH(std::function<QList<QPointF>(const QList<QPointF>&)>, onShape);
    QFETCH(std::function<QList<QPointF>(const QList<QPointF>&)>, offShape);
    openDialog();
    canvas()->setMode(mode);
    // The samples are calculated from the points returned here, not from path, so rounding to view
    // pixels cannot push them off a thin stroke.
    const QList<QPointF> hit = drag(path);
    QVERIFY(canvas()->canUndo());
    const QImage picture = exported();
    // The view shows the picture at less than half its size, so this fails if the export is taken
    // at the size of the view.
    QCOMPARE(picture.size(), QSize(1080, 1920));
    for (const QPointF& p : onShape(hit)) {
        // The default brush of 2 view pixels is 2 * 1920 / 900, about 4.3, picture pixels wide.
        // That leaves room around the sample for fully covered pixels, which the exact comparison
        // needs.
        QVERIFY2(
            picture.pixel(p.toPoint()) == kGreen,
            qPrintable(
                QStringLiteral("%1,%2 is %3").arg(p.x()).arg(p.y()).arg(hex(picture.pixel(p.toPoint())))));
    }
    for (const QPointF& p : offShape(hit)) {
        QVERIFY2(
            picture.pixel(p.toPoint()) == kWhite,
            qPrintable(
                QStringLiteral("%1,%2 is %3").arg(p.x()).arg(p.y()).arg(hex(picture.pixel(p.toPoint())))));
    }
}

void TestPictureEditor::undoTakesBackTheLastStepAndClearAllEverything()
{
    openDialog();
    // No mode is set before this drag, as a new canvas starts in Line mode.
    const QList<QPointF> line = drag({{100, 300}, {900, 300}});
    canvas()->setMode(AnnotationMode::Rectangle);
    const QList<QPointF> box = drag({{200, 800}, {800, 1400}});
    const QPointF onLine = (line[0] + line[1]) / 2;
    // The middle of the top edge; the centre of the box would be white even with the box present.
    const QPointF onBox(QRectF(box[0], box[1]).center().x(), box[0].y());
    QCOMPARE(exported().pixel(onBox.toPoint()), kGreen);

    m_dialog->editor()->undoButton()->click();
    QCOMPARE(exported().pixel(onBox.toPoint()), kWhite);
    QCOMPARE(exported().pixel(onLine.toPoint()), kGreen);

    // A click without a drag draws nothing, so undo has nothing new to take.
    canvas()->setMode(AnnotationMode::Line);
    // A single point makes drag press and release without moving. Had this added a step, the two
    // undos further down (one for clearing, one for the line) would leave it behind and the last
    // canUndo check would fail.
    drag({{500, 1700}});
    m_dialog->editor()->clearButton()->click();
    QVERIFY(!canvas()->hasDrawings());
    QCOMPARE(exported().pixel(onLine.toPoint()), kWhite);
    QVERIFY(!m_dialog->editor()->clearButton()->isEnabled());
    // Clearing is a step too: undo brings the line back, and Ctrl+Z then takes it away.
    m_dialog->editor()->undoButton()->click();
    QCOMPARE(exported().pixel(onLine.toPoint()), kGreen);
    canvas()->setFocus();
    QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(exported().pixel(onLine.toPoint()), kWhite);
    QVERIFY(!canvas()->canUndo());
    QVERIFY(!m_dialog->editor()->undoButton()->isEnabled());
}

void TestPictureEditor::textIsTypedAndPlaced()
{
    openDialog();
    // Created before any key is pressed, so that a save set off by Enter would be recorded and
    // noticed below.
    test::EventRecorder<PictureSaved> saved;
    canvas()->setMode(AnnotationMode::Text);
    const QPoint at = canvas()->mapFromScene(QPointF(300, 900));
    QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, {}, at);
    // In Text mode a click starts a text at that point. The Done button goes with the editing
    // state: shown now, hidden again once the text is placed.
    QVERIFY(canvas()->editingText());
    QVERIFY(m_dialog->editor()->doneButton()->isVisibleTo(m_dialog));
    QTest::keyClicks(canvas(), QStringLiteral("HH"));
    // Enter places the text; it neither saves nor closes the dialog, nor does Escape afterwards
    // reach it while a second text is typed.
    QTest::keyClick(canvas(), Qt::Key_Return);
    QVERIFY(!canvas()->editingText());
    QVERIFY(!m_dialog->editor()->doneButton()->isVisibleTo(m_dialog));
    // Starts a second text and leaves it empty. Escape has to be used up by ending that text; if
    // it went on to the dialog, the dialog would close.
    QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, {}, canvas()->mapFromScene(QPointF(300, 1500)));
    QTest::keyClick(canvas(), Qt::Key_Escape);
    test::drainEvents();
    // The pointer turns null when the dialog is deleted, so after the events have been handled
    // this shows that it is still there.
    QVERIFY(m_dialog);
    QVERIFY(saved.received().empty());
    QVERIFY(!canvas()->editingText());

    const QImage picture = exported();
    // The letters lie right of the click, around its height; above and below the line is white.
    bool inked = false;
    // The exact position of the strokes depends on the font, so an area of 200 x 80 pixels is
    // searched for one pixel of the full colour instead of testing a fixed point.
    for (int x = 300; x < 500 && !inked; ++x) {
        for (int y = 860; y < 940 && !inked; ++y) {
            inked = picture.pixel(x, y) == kGreen;
        }
    }
    QVERIFY(inked);
    // The two rows are 120 picture pixels above and below the click at height 900. Every fourth
    // pixel is enough to catch a stray letter.
    for (int x = 280; x < 500; x += 4) {
        QCOMPARE(hex(picture.pixel(x, 780)), hex(kWhite));
        QCOMPARE(hex(picture.pixel(x, 1020)), hex(kWhite));
    }
    // An empty text leaves nothing behind: one step, the letters, to undo.
    canvas()->undo();
    QVERIFY(!canvas()->canUndo());
    QVERIFY(!canvas()->hasDrawings());
}

void TestPictureEditor::tabLeavesThePicture()
{
    openDialog();
    AnnotationEditor* editor = m_dialog->editor();
    // Taken before anything is drawn. Placing a text later makes undo and clear all available, but
    // the neighbours of the canvas are expected to stay the same.
    const QList<QWidget*> cycle = m_dialog->focusCycle();
    // Top to bottom, as laid out (undo and clear all are disabled, done hidden, with nothing drawn).
    const QList<QWidget*> laidOut{m_dialog->closeButton(),
                                  editor->modeButton(),
                                  editor->colourButton(),
                                  editor->brushButton(),
                                  editor->openButton(),
                                  editor->pasteButton(),
                                  canvas(),
                                  m_dialog->firstButton(),
                                  m_dialog->secondButton()};
    QCOMPARE(cycle, laidOut);
    const qsizetype at = cycle.indexOf(canvas());
    // The remainder wraps the cycle round at both ends. The canvas is at index 6 of 9, so the next
    // widget is (6 + 1) % 9 = 7, the save button, and the previous one (6 + 8) % 9 = 5, the paste
    // button.
    QWidget* after = cycle[(at + 1) % cycle.size()];
    QWidget* before = cycle[(at + cycle.size() - 1) % cycle.size()];
    // A placed text has been focusable in the picture's scene, which then kept Tab for itself.
    canvas()->setMode(AnnotationMode::Text);
    QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, {}, canvas()->mapFromScene(QPointF(300, 300)));
    QTest::keyClicks(canvas(), QStringLiteral("PUK"));
    QTest::keyClick(canvas(), Qt::Key_Return);
    // The focus is put back on the canvas before each key, because the Tab before it has moved the
    // focus away.
    canvas()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(canvas(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), after);
    canvas()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(canvas(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), before);
    // A text being typed is placed on the way out.
    QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, {}, canvas()->mapFromScene(QPointF(300, 900)));
    QTest::keyClicks(canvas(), QStringLiteral("PIN"));
    QTest::keyClick(canvas(), Qt::Key_Tab);
    QVERIFY(!canvas()->editingText());
    QCOMPARE(QApplication::focusWidget(), after);
    // Takes back the second text alone. That a drawing is left shows that leaving with Tab placed
    // the second text as a step of its own, without touching the first.
    canvas()->undo();
    QVERIFY(canvas()->hasDrawings()); // the first text
}

void TestPictureEditor::wheelZoomsAboutTheMouseAndDragPans()
{
    openDialog();
    // Builds a wheel event by hand and sends it straight to the viewport, so it has been handled
    // when the call returns. The delta is an angle in Qt's units, where 120 is one notch of an
    // ordinary wheel.
    const auto wheel = [this](QPoint at, int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(at, canvas()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas()->viewport(), &event);
    };
    const QPoint mouse = canvas()->mapFromScene(QPointF(700, 500));
    // In a drawing mode the plain wheel does not zoom; with Ctrl it does.
    wheel(mouse, 120, Qt::NoModifier);
    QCOMPARE(canvas()->zoom(), 1.0);
    canvas()->setMode(AnnotationMode::None);
    // Four notches forward, now in mode None, where the plain wheel does zoom.
    wheel(mouse, 480, Qt::NoModifier);
    QVERIFY2(canvas()->zoom() > 1.5, qPrintable(QString::number(canvas()->zoom())));
    // The picture point under the mouse stayed under it.
    QVERIFY2(QLineF(canvas()->mapToScene(mouse), QPointF(700, 500)).length() < 8,
             qPrintable(QStringLiteral("%1,%2")
                            .arg(canvas()->mapToScene(mouse).x())
                            .arg(canvas()->mapToScene(mouse).y())));
    // Zooming out stops at the whole picture.
    wheel(mouse, -4800, Qt::NoModifier);
    QCOMPARE(canvas()->zoom(), 1.0);
    // Zooms in again, as there is nothing to pan while the whole picture is in view.
    wheel(mouse, 960, Qt::NoModifier);

    // A drag in mode None moves the picture and draws nothing.
    const QPointF centreBefore = canvas()->mapToScene(canvas()->viewport()->rect().center());
    // (The mouse goes up by 150 pixels: the picture follows it, and its lower part comes into view.)
    const QPoint from = canvas()->viewport()->rect().center();
    // Press, two moves and release stand for one drag. The second move goes on from the first, so
    // the picture has to follow the mouse over several events.
    QTest::mousePress(canvas()->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas()->viewport(), from - QPoint(0, 50));
    QTest::mouseMove(canvas()->viewport(), from - QPoint(0, 150));
    QTest::mouseRelease(canvas()->viewport(), Qt::LeftButton, {}, from - QPoint(0, 150));
    QVERIFY(!canvas()->hasDrawings());
    QVERIFY(!canvas()->canUndo());
    const QPointF centreAfter = canvas()->mapToScene(canvas()->viewport()->rect().center());
    // One picture pixel takes 0.46875 * zoom view pixels, so dragging by 150 moves the centre by
    // about 320 / zoom if no edge stops it. The margin of 20 rules out rounding without tying the
    // test to a particular zoom factor.
    QVERIFY2(centreAfter.y() > centreBefore.y() + 20,
             qPrintable(QStringLiteral("%1 -> %2").arg(centreBefore.y()).arg(centreAfter.y())));
    // Ctrl+0 shows the whole picture again.
    canvas()->setFocus();
    QTest::keyClick(canvas(), Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(canvas()->zoom(), 1.0);
    QCOMPARE(canvas()->mapFromScene(QPointF(0, 0)).y(), 0);
}

void TestPictureEditor::saveWithoutDrawingRewritesTheFile()
{
    const QByteArray blank = PictureFile::blankPicture();
    // Keeps the bytes the dialog started from, so that the written file can be compared with them
    // afterwards.
    openDialog(blank);
    test::EventRecorder<PictureSaved> saved;
    m_dialog->firstButton()->click();
    // The dialog goes away on its own after a successful save, some time after the click, so the
    // test waits for the guarded pointer to become null before it reads the file.
    QVERIFY(test::processEventsUntil([&] { return m_dialog.isNull(); }));
    QCOMPARE(saved.received().size(), std::size_t(1));
    QVERIFY(AppState::instance().pictureChanged);
    const QByteArray written = readFile(m_path);
    QVERIFY(written != blank); // the editor's export, not the file it was opened on
    const QImage picture = QImage::fromData(written, "png");
    QCOMPARE(picture.size(), QSize(1080, 1920));
    QImage white(1080, 1920, QImage::Format_RGB32);
    white.fill(Qt::white);
    // The bytes differ but the pixels must not: saving without a drawing leaves the picture itself
    // unchanged.
    QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), white);
    // Nothing but the picture is left in the folder (the new file was renamed into place).
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files), QStringList{QStringLiteral("temp.png")});
}

void TestPictureEditor::saveKeepsTheDrawingsAndTheSize()
{
    // A picture of its own size (not the blank one), drawn on while the view is zoomed in.
    QImage start(1500, 700, QImage::Format_RGB32);
    // On black, a green pixel can only come from the line, and a corner that was repainted in
    // white would show up as well.
    start.fill(QColor(0, 0, 0));
    openDialog(encode(start, "png"));
    // This picture is fitted at 600 / 1500 = 0.4, so zoom 3 gives 1.2 view pixels per picture
    // pixel. The 600 pixel wide view then shows 500 picture pixels, from 500 to 1000 around the
    // centre, and the drag from 650 to 850 lies inside it.
    canvas()->setZoom(3.0);
    canvas()->centerOn(QPointF(750, 350));
    const QList<QPointF> line = drag({{650, 350}, {850, 350}});
    m_dialog->firstButton()->click();
    QVERIFY(test::processEventsUntil([&] { return m_dialog.isNull(); }));
    const QImage picture = QImage::fromData(readFile(m_path), "png");
    QCOMPARE(picture.size(), QSize(1500, 700));
    // The line was drawn through a view that showed just a part of the picture, yet it must land
    // at its place in the whole picture.
    QCOMPARE(hex(picture.pixel(((line[0] + line[1]) / 2).toPoint())), hex(kGreen));
    QCOMPARE(hex(picture.pixel(100, 100)), QStringLiteral("#000000"));
}

void TestPictureEditor::closingWithoutSavingLeavesTheFileByteIdentical_data()
{
    // Each row is one way of leaving the dialog without saving, given as a function that acts on
    // the open dialog.
    QTest::addColumn<std::function<void(PictureEditorDialog*)>>("close");
    QTest::newRow("cancel") << std::function([](PictureEditorDialog* d) { d->secondButton()->click(); });
    QTest::newRow("close button") << std::function([](PictureEditorDialog* d) { d->closeButton()->click(); });
    // The key goes to the canvas, where the focus is while drawing. With no text being typed,
    // Escape has to reach the dialog and close it.
    QTest::newRow("escape") << std::function([](PictureEditorDialog* d) {
        d->editor()->canvas()->setFocus();
        QTest::keyClick(d->editor()->canvas(), Qt::Key_Escape);
    });
    // The click goes to the dialog itself at a point near its corner, outside the card that holds
    // the controls.
    QTest::newRow("click beside") << std::function(
        [](PictureEditorDialog* d) { QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5)); });
}

void TestPictureEditor::closingWithoutSavingLeavesTheFileByteIdentical()
{
    QFETCH(std::function<void(PictureEditorDialog*)>, close);
    const QByteArray before = PictureFile::blankPicture();
    openDialog(before);
    test::EventRecorder<PictureSaved> saved;
    // Makes an unsaved change first, so that there is something which could wrongly reach the
    // file.
    drag({{100, 100}, {900, 1800}});
    close(m_dialog);
    QVERIFY(test::processEventsUntil([&] { return OverlayDialog::openDialogs(m_window.get()).isEmpty(); }));
    // Comparing bytes is stricter than comparing pixels: as saveWithoutDrawingRewritesTheFile
    // shows, even saving an unchanged picture gives a different file.
    QCOMPARE(readFile(m_path), before);
    QVERIFY(!AppState::instance().pictureChanged);
    QVERIFY(saved.received().empty());
}

void TestPictureEditor::aFailedSaveKeepsTheDialogOpen()
{
    openDialog();
    drag({{100, 100}, {900, 100}});
    // The file's place is taken by a folder: the picture cannot be written there.
    QVERIFY(QFile::remove(m_path));
    // The folder has the file's own name and holds another folder, so it is not empty and cannot
    // simply be replaced by a file.
    QVERIFY(QDir().mkpath(m_path + QStringLiteral("/inside")));
    test::EventRecorder<PictureSaved> saved;
    m_dialog->firstButton()->click();
    // The save button being enabled is taken as the sign that the attempt is over and the dialog
    // can be used again.
    QVERIFY(test::processEventsUntil([&] { return m_dialog->firstButton()->isEnabled(); }));
    QVERIFY(m_dialog && !m_dialog->isClosing());
    QCOMPARE(lastToast(), translate(LocaleKey::PictureNotSaved));
    QVERIFY(!AppState::instance().pictureChanged);
    QVERIFY(saved.received().empty());
    QVERIFY(canvas()->hasDrawings());
    // Once the place is free again, the same drawing is saved.
    QVERIFY(QDir(m_path).removeRecursively());
    m_dialog->firstButton()->click();
    QVERIFY(test::processEventsUntil([&] { return m_dialog.isNull(); }));
    // The line was asked for at height 100, which is view pixel 47 after rounding and maps back to
    // about 100.3. The stroke is some 4 picture pixels wide, so the fixed point (500, 100) still
    // lies inside it.
    QCOMPARE(QImage::fromData(readFile(m_path), "png").pixel(500, 100), kGreen);
}

void TestPictureEditor::openedPicturesLandUpright_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("size");
    // The quadrant colours at the top left and the top right of the picture as shown.
    QTest::addColumn<QString>("topLeft");
    QTest::addColumn<QString>("topRight");
    // Wider than high on purpose: a quarter turn then shows in the size as well as in the colours.
    const QImage stored = quadrants(240, 120);
    QTest::newRow("JPEG, upright") << jpegWithOrientation(stored, 1) << QSize(240, 120) << "red"
                                   << "green";
    // Orientation 3 is half a turn, so the stored lower right corner, yellow, comes to the top
    // left and the lower left, blue, to the top right.
    QTest::newRow("JPEG, upside down") << jpegWithOrientation(stored, 3) << QSize(240, 120) << "yellow"
                                       << "blue";
    // Orientation 6 asks for a quarter turn clockwise: the stored lower left corner, blue, moves
    // to the top left and the upper left, red, to the top right. Width and height change places.
    QTest::newRow("JPEG, turned right") << jpegWithOrientation(stored, 6) << QSize(120, 240) << "blue"
                                        << "red";
    // Orientation 8 asks for a quarter turn the other way: the stored upper right corner, green,
    // moves to the top left and the lower right, yellow, to the top right.
    QTest::newRow("JPEG, turned left") << jpegWithOrientation(stored, 8) << QSize(120, 240) << "green"
                                       << "yellow";
    // Turned upright this is 1200 x 2400. Its longer side is brought down to 1920, a factor of
    // 0.8, which makes the width 960.
    QTest::newRow("large JPEG, turned right, scaled")
        << jpegWithOrientation(quadrants(2400, 1200), 6) << QSize(960, 1920) << "blue"
        << "red";
    QTest::newRow("large PNG, scaled") << encode(quadrants(3840, 2160), "png") << QSize(1920, 1080) << "red"
                                       << "green";
    // The longer side is exactly 1920, the largest that is kept, so the picture must come through
    // without scaling.
    QTest::newRow("PNG at the limit, kept")
        << encode(quadrants(1920, 600), "png") << QSize(1920, 600) << "red"
        << "green";
}

void TestPictureEditor::openedPicturesLandUpright()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, size);
    QFETCH(QString, topLeft);
    QFETCH(QString, topRight);
    openDialog();
    drag({{100, 100}, {900, 100}});
    // The name ends in .jpg in the PNG rows too, so those rows also show that a picture is
    // recognised by its content.
    const QString path = m_folder->filePath(QStringLiteral("opened.jpg"));
    writeFile(path, file);
    QVERIFY(m_dialog->editor()->openPicture(path));
    // The drawings of the old picture went with it.
    QVERIFY(!canvas()->hasDrawings());
    const QImage picture = exported();
    QCOMPARE(picture.size(), size);
    // An eighth of the shorter side keeps the samples away from both the edges and the quadrant
    // borders, where colours blend. For 240 x 120 it is 15, while the borders are at 120 and 60.
    const int inset = std::min(size.width(), size.height()) / 8;
    QCOMPARE(quadrantColour(picture, inset, inset), topLeft);
    QCOMPARE(quadrantColour(picture, size.width() - inset, inset), topRight);
    // Undo brings back the blank picture with its line.
    canvas()->undo();
    // One undo has to restore the old picture, its size and its drawing together, since opening a
    // file counts as a single step.
    QCOMPARE(exported().size(), QSize(1080, 1920));
    QCOMPARE(exported().pixel(500, 100), kGreen);
}

void TestPictureEditor::badFilesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");
    const QByteArray png = encode(quadrants(64, 64), "png");
    QTest::newRow("empty") << QByteArray() << "empty.png";
    QTest::newRow("text named .png") << QByteArray("not a picture at all\n") << "note.png";
    // Half of the file still begins with a valid signature and header, so it looks like a PNG
    // until the pixel data runs out.
    QTest::newRow("truncated PNG") << png.left(png.size() / 2) << "cut.png";
    QTest::newRow("JPEG start only") << encode(quadrants(64, 64), "jpeg").left(200) << "cut.jpg";
    QTest::newRow("BMP") << encode(quadrants(64, 64), "bmp") << "picture.bmp";
    // The name promises a PNG but the content is a BMP, so the refusal has to come from the
    // content.
    QTest::newRow("BMP named .png") << encode(quadrants(64, 64), "bmp") << "picture.png";
    // An empty name tells the test to write no file at all, so the path it opens does not exist.
    QTest::newRow("missing") << QByteArray() << "";
}

void TestPictureEditor::badFilesChangeNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    openDialog();
    const QList<QPointF> line = drag({{100, 100}, {900, 100}});
    // The full export is kept, so that the later comparison covers the whole picture, its size and
    // the line drawn on it.
    const QImage before = exported();
    QString path = m_folder->filePath(QStringLiteral("missing.png"));
    if (!name.isEmpty()) {
        path = m_folder->filePath(name);
        writeFile(path, file);
    }
    QVERIFY(!m_dialog->editor()->openPicture(path));
    QCOMPARE(lastToast(), translate(LocaleKey::PictureUnreadable));
    QCOMPARE(exported(), before);
    // The history is as it was: one undo takes the line away.
    canvas()->undo();
    QVERIFY(!canvas()->hasDrawings());
    // A failed attempt that had added a step of its own would leave something to undo here.
    QVERIFY(!canvas()->canUndo());
}

void TestPictureEditor::pastedPictureReplacesTheOldOneUntilUndo()
{
    openDialog();
    drag({{100, 100}, {900, 100}});
    // Nothing to paste: a toast, and the picture stays.
    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    QVERIFY(!m_dialog->editor()->pastePicture());
    QCOMPARE(lastToast(), translate(LocaleKey::ClipboardNoPicture));
    QCOMPARE(exported().size(), QSize(1080, 1920));

    // The longer side goes from 4000 to 1920, a factor of 0.48, so the height of 1000 becomes 480.
    // The sample at (100, 50) then lies well within the red quadrant of 960 x 240.
    QGuiApplication::clipboard()->setImage(quadrants(4000, 1000));
    canvas()->setFocus();
    QTest::keyClick(canvas(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(exported().size(), QSize(1920, 480));
    QCOMPARE(quadrantColour(exported(), 100, 50), QStringLiteral("red"));
    // The single undo brings back the blank picture with its line, just as after opening a file.
    canvas()->undo();
    QCOMPARE(exported().size(), QSize(1080, 1920));
    QCOMPARE(exported().pixel(500, 100), kGreen);

    // A picture file copied in a file manager arrives as its address.
    const QString path = m_folder->filePath(QStringLiteral("copied.png"));
    writeFile(path, encode(quadrants(200, 100), "png"));
    // Not deleted here, because the clipboard takes ownership of the object in setMimeData.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    QGuiApplication::clipboard()->setMimeData(data);
    // Goes through the button this time, while the picture above was pasted with Ctrl+V; both ways
    // have to lead to the same result.
    m_dialog->editor()->pasteButton()->click();
    QCOMPARE(exported().size(), QSize(200, 100));
}

void TestPictureEditor::fileDialogStartsInAFolderThatExists()
{
    // The test's home has Documents but no Pictures (the dialog offered "Pictures" as a file name).
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Also protects the folder: if Pictures already exists the test ends here, before the last
    // line, which deletes that folder with its contents.
    QVERIFY(!QFileInfo::exists(pictures));
    // Without a Pictures folder the start folder falls back to Documents.
    QCOMPARE(AnnotationEditor::startFolder(),
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    QVERIFY(QDir().mkpath(pictures));
    QCOMPARE(AnnotationEditor::startFolder(), pictures);
    // Removed again because the first check needs Pictures to be absent the next time the test
    // runs.
    QVERIFY(QDir(pictures).removeRecursively());
}

void TestPictureEditor::colourAndBrushSizeChangeTheNextShape()
{
    openDialog();
    AnnotationEditor* editor = m_dialog->editor();
    // The colour comes from the colour picker opened over the editor.
    editor->colourButton()->click();
    test::drainEvents();
    // The picker lies over the editor, so two dialogs are open and the newer one is expected last
    // in the list. The cast gives null if that is some other dialog, and the check after it then
    // ends the test.
    const QList<OverlayDialog*> open = OverlayDialog::openDialogs(m_window.get());
    auto* picker = qobject_cast<ColourPickerDialog*>(open.last());
    QVERIFY(picker);
    picker->showPage(ColourPickerDialog::Page::Primary);
    picker->chooseFamily(0); // red
    picker->chooseShade(5);  // 500
    picker->firstButton()->click();
    // The colour reaches the canvas through the picker's closing, which may take a few rounds of
    // the event loop, so the test waits for the value.
    QVERIFY(test::processEventsUntil([&] { return canvas()->colour() == QColor(0xF4, 0x43, 0x36); }));
    // A thicker brush from the size menu.
    for (QAction* action : editor->brushMenu()->actions()) {
        // Finds the entry by the size stored with it and not by its text or position. If no entry
        // had size 12, nothing would be triggered and the next comparison would fail.
        if (action->data().toInt() == 12) {
            action->trigger();
        }
    }
    QCOMPARE(canvas()->brushSize(), 12);
    QCOMPARE(editor->brushButton()->text(), QStringLiteral("12"));
    const QList<QPointF> line = drag({{100, 500}, {900, 500}});
    const QImage picture = exported();
    const QPoint middle = ((line[0] + line[1]) / 2).toPoint();
    QCOMPARE(hex(picture.pixel(middle)), QStringLiteral("#F44336"));
    // Size 12 in the 600 x 900 area is 12 * 1920 / 900 = 25.6 picture pixels: 10 pixels above and
    // below the middle are inside the stroke, 16 are outside.
    QCOMPARE(hex(picture.pixel(middle + QPoint(0, 10))), QStringLiteral("#F44336"));
    QCOMPARE(hex(picture.pixel(middle - QPoint(0, 10))), QStringLiteral("#F44336"));
    QCOMPARE(hex(picture.pixel(middle + QPoint(0, 16))), hex(kWhite));
    QCOMPARE(hex(picture.pixel(middle - QPoint(0, 16))), hex(kWhite));
}

void TestPictureEditor::dialogFitsASmallWindow()
{
    // Has to happen before the dialog opens, so that it is laid out in a window lower than the 900
    // pixels its editor area would like to have.
    m_window->resize(1200, 700);
    openDialog();
    // The layout may need several rounds of events to settle, so the test waits for the card to
    // fit before it measures its position.
    QVERIFY(test::processEventsUntil([&] { return m_dialog->card()->height() <= 700; }));
    // The card's position is relative to its parent, so it is mapped into the window's coordinates
    // before the two rectangles are compared.
    const QRect card(m_dialog->card()->mapTo(m_window.get(), QPoint(0, 0)), m_dialog->card()->size());
    QVERIFY2(m_window->rect().contains(card),
             qPrintable(QStringLiteral("%1 %2").arg(card.top()).arg(card.bottom())));
    // The whole picture is still in view, and drawing still lands where the mouse is.
    QVERIFY(canvas()->height() < 900);
    // The picture's lower right corner maps to the pixel just past its last one, as with 900 in a
    // view whose rows end at 899. One pixel is taken off in both directions before testing that it
    // is inside.
    QVERIFY(canvas()->rect().contains(canvas()->mapFromScene(QPointF(1080, 1920)) - QPoint(1, 1)));
    const QList<QPointF> line = drag({{100, 960}, {900, 960}});
    QCOMPARE(exported().pixel(((line[0] + line[1]) / 2).toPoint()), kGreen);
}

// Supplies the program's entry point for this test class. The class with Q_OBJECT is defined in a
// .cpp file, so the code moc generates for it has to be included at the end, after the class is
// known.
KAVIRA_UI_TEST_MAIN(TestPictureEditor)
#include "TestPictureEditor.moc"
