// Opens the picture editor in a window of its own, for looking at it by hand (scripts/check-picture-editor):
//
//   picture_editor_harness [--dark] [--lang ja_JP] [--shot FILE [--quit]] [PICTURE]
//
// The picture (a PNG or JPEG; the blank picture when none is given) is copied into a temporary
// file and the dialog is opened on the copy, as the entry editor opens it on the temporary picture
// file. --shot saves a picture of the window a moment after it opened, --quit closes it then.
// When the dialog closes the program says how and ends: "closed", or "saved to" and a copy of the
// saved picture in the temporary folder.
#include "attachments/ui/PictureFile.h"
#include "screens/vault/PictureEditorDialog.h"
#include "shell/EventBus.h"
#include "shell/Events.h"
#include "shell/TextTable.h"
#include "shell/ui/ButtonKeys.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Theme.h"
#include "shell/ui/ToastLayer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace kavira;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addOption({QStringLiteral("dark"), QStringLiteral("The dark theme.")});
    options.addOption({QStringLiteral("lang"), QStringLiteral("Texts of this language."),
                       QStringLiteral("locale"), QStringLiteral("en_US")});
    options.addOption(
        {QStringLiteral("shot"), QStringLiteral("Save a picture of the window."), QStringLiteral("file")});
    options.addOption({QStringLiteral("quit"), QStringLiteral("Close after the picture of the window.")});
    options.addPositionalArgument(QStringLiteral("picture"), QStringLiteral("The picture to start from."));
    options.process(app);

    Glyphs::loadFont();
    loadTexts(options.value(QStringLiteral("lang")));
    Theme::instance().apply(options.isSet(QStringLiteral("dark")));
    ButtonKeys::install();

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("temp.png"));
    const QStringList given = options.positionalArguments();
    if (given.isEmpty()) {
        PictureFile::write(path, PictureFile::blankPicture());
    } else if (!QFile::copy(given.first(), path)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(given.first()));
        return 1;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Kavira"));
    window.resize(1200, 740);
    auto* toasts = new ToastLayer(&window);
    Feedback::install(toasts);
    window.show();
    window.activateWindow();

    bool saved = false;
    QObject receiver;
    Subscription subscription = EventBus::instance().subscribe<PictureSaved>(
        &receiver, [&saved](const PictureSaved&) { saved = true; });
    auto* dialog = PictureEditorDialog::open(&window, path);
    QObject::connect(dialog, &OverlayDialog::finished, &app, [&] {
        QTimer::singleShot(100, &app, [&] {
            if (saved) {
                const QString kept = QDir::temp().filePath(QStringLiteral("picture-editor-saved.png"));
                QFile::remove(kept);
                QFile::copy(path, kept);
                std::printf("saved to %s\n", qPrintable(kept));
            } else {
                std::printf("closed\n");
            }
            app.quit();
        });
    });
    if (options.isSet(QStringLiteral("shot"))) {
        QTimer::singleShot(1200, &app, [&] {
            window.grab().save(options.value(QStringLiteral("shot")));
            if (options.isSet(QStringLiteral("quit"))) {
                app.quit();
            }
        });
    }
    const int code = app.exec();
    Feedback::install(nullptr);
    return code;
}
