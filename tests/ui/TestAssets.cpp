// The pictures and animations delivered with the application: they decode at the size the screens
// scale from, keep a transparent background, the tinted badge shapes are one colour, and every
// animation plays to its end with something drawn.
#include "UiTestMain.h"
#include "shell/ui/LottieView.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace kavira;

namespace {

// The macro has to expand to a string literal, as it is joined to the slash at compile time. Paths
// lead into the source tree, so the tests judge the files as they lie there.
QString sourceFile(const QString& relativePath)
{
    return QStringLiteral(KAVIRA_TEST_SOURCE_DIR "/") + relativePath;
}

// Pixels by the two extremes of alpha. Half-transparent ones count in neither, so the sum can be
// less than width times height: alphas 255, 128 and 0 give one opaque and one transparent.
struct AlphaCount
{
    int opaque = 0;
    int transparent = 0;
};

// Visits each pixel through pixel(), which gives a QRgb whatever the image's format. A null image
// has no rows and yields two zeros.
AlphaCount countAlpha(const QImage& image)
{
    AlphaCount count;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            count.opaque += alpha == 255 ? 1 : 0;
            count.transparent += alpha == 0 ? 1 : 0;
        }
    }
    return count;
}

} // namespace

// Data-driven tests: each function with a _data partner runs once for each row. The files are
// checked directly, except for the animations, which are also played in a LottieView.
class TestAssets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void picturesDecodeWithTransparentBackground_data()
    {
        // The rows stream plain string literals; QTest turns them into the QString this column is
        // declared with.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        // Twice the size the screens show them at.
        QTest::newRow("logo") << "img-logo.png" << QSize(400, 340);
        QTest::newRow("compact logo") << "img_logo_ip5.png" << QSize(400, 128);
        QTest::newRow("slogan") << "img_kavira_slogan.png" << QSize(400, 97);
        QTest::newRow("fail") << "ic_fail.png" << QSize(60, 60);
        QTest::newRow("success") << "ic_success.png" << QSize(60, 60);
        QTest::newRow("empty pane") << "img_empty.png" << QSize(400, 300);
        QTest::newRow("folder") << "folder.png" << QSize(120, 120);
        QTest::newRow("entry") << "item.png" << QSize(100, 100);
    }

    void picturesDecodeWithTransparentBackground()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        const QImage image(sourceFile(QStringLiteral("resource/images/") + file));
        // Null covers both a file that can't be found and one that can't be decoded, so the
        // message gives the file name.
        QVERIFY2(!image.isNull(), qPrintable(file));
        QCOMPARE(image.size(), size);
        QVERIFY(image.hasAlphaChannel());
        // An alpha channel only says that the format could hold transparency. Counting pixels
        // shows that some are really clear and some really drawn.
        const AlphaCount count = countAlpha(image);
        QVERIFY2(count.opaque > 0, "nothing drawn");
        QVERIFY2(count.transparent > 0, "no transparent background");
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        // The size was compared first, so these points lie inside the image: for 400 by 340 the
        // last corner is (399, 339). A clear corner on each side rules out a background filled in
        // along an edge.
        for (const QPoint corner : {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
                                    QPoint(size.width() - 1, size.height() - 1)}) {
            QCOMPARE(qAlpha(argb.pixel(corner)), 0);
        }
    }

    // The badges paint a colour over the shape's pixels, so any second colour inside the shape would
    // be lost; only transparency may carry detail.
    void tintedShapesAreOneColour_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("folder") << "folder.png";
        QTest::newRow("entry") << "item.png";
    }

    void tintedShapesAreOneColour()
    {
        QFETCH(QString, file);
        // ARGB32 keeps colours unmultiplied by alpha, so a soft edge pixel has the same red, green
        // and blue as the middle of the shape. A null image stays null through the conversion and
        // is caught below.
        const QImage image = QImage(sourceFile(QStringLiteral("resource/images/") + file))
                                 .convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!image.isNull());
        // Empty until the first visible pixel sets the reference. An optional is needed because
        // any colour, black included, could be that first one.
        std::optional<QRgb> colour;
        int shapePixels = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // The colour stored in a fully clear pixel is never seen, so it mustn't count as a
                // second colour.
                if (qAlpha(pixel) == 0) {
                    continue;
                }
                ++shapePixels;
                if (!colour) {
                    colour = qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel));
                }
                // qRgb() sets alpha to 255 on both sides, so only the colour is compared, exactly
                // and without tolerance. The message gives the first differing position.
                QVERIFY2(qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)) == *colour,
                         qPrintable(QStringLiteral("second colour at %1,%2").arg(x).arg(y)));
            }
        }
        // The shape covers most of the square the character is drawn on.
        QVERIFY(shapePixels > image.width() * image.height() / 2);
    }

    void animationsPlayToTheirEnd_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("loading") << "a_loading.json";
        QTest::newRow("done") << "a_done.json";
        QTest::newRow("lock files") << "a_LockFiles.json";
    }

    // Reads the frame range from the JSON itself and holds the view to it, so the expected count
    // doesn't come from the code under test.
    void animationsPlayToTheirEnd()
    {
        QFETCH(QString, file);
        const QString path = sourceFile(QStringLiteral("resource/lottie/") + file);
        QFile json(path);
        QVERIFY(json.open(QIODevice::ReadOnly));
        const QJsonObject root = QJsonDocument::fromJson(json.readAll()).object();
        QVERIFY(root.value(QStringLiteral("fr")).toDouble() > 0);
        // In Lottie files "ip" is the first frame and "op" the one after the last: 0 and 60 mean
        // 60 frames, numbered 0 to 59. toInt() gives 0 for a missing or fractional value, so a
        // file without a usable "op" fails the next check.
        const int frames =
            root.value(QStringLiteral("op")).toInt() - root.value(QStringLiteral("ip")).toInt();
        QVERIFY(frames > 0);

        LottieView view(path, QSize(100, 100), false);
        QVERIFY(view.isLoaded());
        QCOMPARE(view.frameCount(), frames);
        QSignalSpy finished(&view, &LottieView::finished);
        view.play();
        // Runs the event loop until the signal comes, for at most 10 seconds, which every
        // animation in the rows must therefore stay under.
        QVERIFY(finished.wait(10000));
        // Frames count from 0, so 60 frames end on 59. The view has to rest there and not jump
        // back to the start.
        QCOMPARE(view.currentFrame(), frames - 1);

        // The last frame shows the finished picture, over a background left transparent.
        const QImage last = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The view is 100 by 100, so at a device pixel ratio of 1 the limits below ask for more
        // than 100 of 10000 pixels, one in a hundred. A few stray pixels are not enough to pass.
        const AlphaCount count = countAlpha(last);
        QVERIFY2(count.opaque > 100, "last frame is empty");
        QVERIFY2(count.transparent > 100, "background drawn");
    }
};

KAVIRA_UI_TEST_MAIN(TestAssets)
#include "TestAssets.moc"
