// Opens the voice-note recorder in a window of its own, for looking at it by hand
// (scripts/check-recorder, which also gives it a virtual microphone):
//
//   recorder_harness [--dark] [--lang ja_JP] [--shot FILE --shot-after MS]...
//
// The dialog records from the default input into the new recording file of the temporary folder,
// as in the program. --shot saves a picture of the window --shot-after milliseconds after the
// start (both may be given several times, in pairs). When the dialog closes the program says how
// ("saved: <temporary recording file> (<bytes> bytes)" or "closed") and ends.
#include "attachments/TemporaryFolder.h"
#include "attachments/ui/AudioRecorderDialog.h"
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
#include <QFileInfo>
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
    options.addOption({QStringLiteral("shot-after"), QStringLiteral("When to take the picture."),
                       QStringLiteral("milliseconds")});
    options.process(app);

    Glyphs::loadFont();
    loadTexts(options.value(QStringLiteral("lang")));
    Theme::instance().apply(options.isSet(QStringLiteral("dark")));
    ButtonKeys::install();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Kavira"));
    window.resize(1200, 740);
    auto* toasts = new ToastLayer(&window);
    Feedback::install(toasts);
    window.show();
    window.activateWindow();

    bool saved = false;
    QObject receiver;
    Subscription subscription =
        EventBus::instance().subscribe<AudioSaved>(&receiver, [&saved](const AudioSaved&) { saved = true; });
    auto* dialog = AudioRecorderDialog::open(&window);
    QObject::connect(dialog, &OverlayDialog::finished, &app, [&] {
        QTimer::singleShot(100, &app, [&] {
            if (saved) {
                const QString path = TemporaryFolder::recordingPath();
                std::printf("saved: %s (%lld bytes)\n", qPrintable(path), QFileInfo(path).size());
            } else {
                std::printf("closed\n");
            }
            std::fflush(stdout);
            app.quit();
        });
    });
    const QStringList shots = options.values(QStringLiteral("shot"));
    const QStringList times = options.values(QStringLiteral("shot-after"));
    for (qsizetype i = 0; i < shots.size() && i < times.size(); ++i) {
        const QString file = shots[i];
        QTimer::singleShot(times[i].toInt(), &app, [&window, file] { window.grab().save(file); });
    }
    const int code = app.exec();
    Feedback::install(nullptr);
    return code;
}
