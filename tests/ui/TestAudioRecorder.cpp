// The voice-note recorder dialog against a real sound server: a PulseAudio of the test's own whose
// only input is a virtual microphone hearing a 440 Hz tone. Takes are recorded for real and their
// files judged by outside tools (gst-discoverer-1.0 for the format, GStreamer's decoder for the
// sound). The take's length counter runs on a fake tick clock that the tests advance, so a
// 30-second take needs no 30 seconds.
#include "UiTestMain.h"
#include "attachments/TemporaryFolder.h"
#include "attachments/ui/AudioRecorderDialog.h"
#include "session/AppState.h"
#include "shell/AppLog.h"
#include "shell/Events.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/ToastLayer.h"
#include "support/AudioFileProbe.h"
#include "support/EventRecorder.h"
#include "support/NullSinkAudio.h"
#include "support/QtPrinting.h"

#include <QAccessible>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMediaDevices>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace kavira;

namespace {

// Fake: ticks only when the test calls tick().
class FakeTickClock : public TickClock
{
public:
    // Remembers the callback and the interval, but starts no timer. A second start replaces the
    // callback of the first.
    void start(std::chrono::milliseconds interval, std::function<void()> onTick) override
    {
        // The parameter hides the member of the same name, so this-> is needed to reach the
        // member.
        this->interval = interval;
        m_onTick = std::move(onTick);
    }
    // Dropping the callback is what being stopped means here; isRunning() and tick() both go by
    // whether one is held.
    void stop() override { m_onTick = nullptr; }
    bool isRunning() const override { return static_cast<bool>(m_onTick); }
    // Calls the callback up to the given number of times and ends early once it has stopped the
    // clock: if the second call of tick(5) stops it, the other three don't happen. On a stopped
    // clock it does nothing.
    void tick(int times = 1)
    {
        for (int i = 0; i < times && m_onTick; ++i) {
            // Called through a copy, because the callback may call stop(), which would otherwise
            // destroy the function while it is running.
            const std::function<void()> onTick = m_onTick;
            onTick();
        }
    }

    // The interval last asked for, public so that a test can check it; it has no effect on tick().
    std::chrono::milliseconds interval{0};

private:
    std::function<void()> m_onTick;
};

// What a screen reader reads for a control.
QString spokenName(QWidget* control)
{
    // No accessible interface gives an empty name, and trimming makes a name of blanks empty too,
    // so the callers need only isEmpty().
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    return face ? face->text(QAccessible::Name).trimmed() : QString();
}

// A file that can't be opened reads the same as an empty one, so a caller for whom that matters
// has to check for content or existence as well.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces any earlier contents. The file is closed on return, so the dialog under test finds all
// the bytes on disk. A failed open marks the test as failed, but returns only from this helper.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A window with a toast layer, and the dialog opened in it on a fake tick clock.
struct RecorderWindow
{
    // Feedback gets its toast layer before the dialog opens, so that messages have somewhere to
    // appear from the start. The window must be active for focus and key tests; if it isn't, only
    // a warning is logged, as many tests don't need it.
    RecorderWindow()
    {
        window.resize(1000, 760);
        toasts = new ToastLayer(&window);
        Feedback::install(toasts);
        window.show();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window)) {
            qWarning("the test window did not become active");
        }
        auto fake = std::make_unique<FakeTickClock>();
        // Taken before the move, since the unique_ptr is empty afterwards. The pointer is for use
        // only while the dialog, which is given the clock, is there.
        clock = fake.get();
        dialog = AudioRecorderDialog::open(&window, std::move(fake));
        // The result stays empty while the dialog is open, so has_value() tells closed from open
        // and the value tells accepted from rejected.
        QObject::connect(dialog, &OverlayDialog::finished, [this](int code) { result = code; });
    }
    // Runs before the members are destroyed, so Feedback lets go of the toast layer before the
    // window deletes it as its child.
    ~RecorderWindow() { Feedback::install(nullptr); }

    // The dialog closed and went (it deletes itself later, which a bare event pass may not do).
    bool dialogGone()
    {
        // Sends the pending deferred deletions itself on each pass, then looks at the QPointer,
        // which turns null as soon as the dialog is destroyed.
        return test::processEventsUntil([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog.isNull();
        });
    }

    QWidget window;
    ToastLayer* toasts = nullptr;
    FakeTickClock* clock = nullptr;
    QPointer<AudioRecorderDialog> dialog;
    std::optional<int> result;
};

} // namespace

// QTest runs the slots in the order they are declared, and here the order counts: the test without
// a microphone must come before the first one that calls needMicrophone(), because the microphone,
// once added, stays for the rest of the run.
class TestAudioRecorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void playTexts_data();
    void playTexts();
    // Runs first: the sound server has no input yet.
    void withoutMicrophoneOnlyLogsAndToasts();
    void realTakeIsMonoAacLcAtItsLength();
    void tickCountsTheTakeAndEndsItAtThirtySeconds();
    void saveWaitsForAStoppedTake();
    void secondTakeReplacesTheFirst();
    void saveHandsTheTakeToTheEditor();
    void cancelDeletesOnlyTheTake();
    void closingKeepsTheTakeWhole_data();
    void closingKeepsTheTakeWhole();
    void keyboardAlone();

private:
    // Makes sure there is an input, adding the virtual microphone on the first call only. Each
    // test that records calls it first.
    void needMicrophone();
    // Records a take of about the given wall time; the fake clock ticks once per 100 ms waited.
    void recordTake(RecorderWindow& w, int tenths);

    // The sound server all tests share, started once in initTestCase().
    test::NullSinkAudio m_audio;
    test::AudioFileProbe m_probe;
    // Whether the microphone has been added and seen by Qt.
    bool m_microphone = false;
};

void TestAudioRecorder::initTestCase()
{
    // Without a sound server none of these tests can run, so the skip here covers them all and
    // gives the reason.
    if (!m_audio.start()) {
        QSKIP(qPrintable(QStringLiteral("no audio stack here: ") + m_audio.error()));
    }
}

// Runs before each test function and each data row. The flag in AppState and the two files outlive
// a dialog, so without this a take or a set flag from one test would show up in the next.
void TestAudioRecorder::init()
{
    AppState::instance().audioChanged = false;
    QFile::remove(TemporaryFolder::newRecordingPath());
    QFile::remove(TemporaryFolder::recordingPath());
}

void TestAudioRecorder::needMicrophone()
{
    if (m_microphone) {
        return;
    }
    if (!m_audio.addMicrophone(440)) {
        QSKIP(qPrintable(QStringLiteral("no virtual microphone here: ") + m_audio.error()));
    }
    // The server's new source reaches Qt's device list only through the event loop, so the list is
    // polled for up to 10 seconds.
    QVERIFY2(test::processEventsUntil([] { return !QMediaDevices::audioInputs().isEmpty(); }, 10000),
             "the virtual microphone never became an input device");
    // Set last, so that a failed attempt isn't remembered as a success.
    m_microphone = true;
}

void TestAudioRecorder::recordTake(RecorderWindow& w, int tenths)
{
    w.dialog->recordButton()->click();
    // Starting is asynchronous. The ticks wait for it, so that they all fall within the take.
    QVERIFY(test::processEventsUntil([&] { return w.dialog->isRecording(); }, 10000));
    for (int i = 0; i < tenths; ++i) {
        QTest::qWait(100);
        w.clock->tick();
    }
    w.dialog->recordButton()->click();
    // Compared with an optional holding true, so neither an empty value nor false ends the wait.
    QVERIFY(test::processEventsUntil([&] { return w.dialog->takeAvailable() == std::optional<bool>(true); },
                                     10000));
}

void TestAudioRecorder::playTexts_data()
{
    QTest::addColumn<PlaybackState>("playback");
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QString>("text");
    // Lengths are in tenths of a second and keep one decimal, also for whole seconds: 300 gives
    // 30.0. The text begins with a space, which belongs to the expected value.
    QTest::newRow("nothing yet") << PlaybackState::Stop << 0 << QStringLiteral(" Play (0.0)");
    QTest::newRow("under a second") << PlaybackState::Stop << 7 << QStringLiteral(" Play (0.7)");
    QTest::newRow("4.5 s") << PlaybackState::Stop << 45 << QStringLiteral(" Play (4.5)");
    QTest::newRow("playing 4.5 s") << PlaybackState::Playing << 45 << QStringLiteral(" Stop (4.5)");
    QTest::newRow("the whole 30 s") << PlaybackState::Playing << 300 << QStringLiteral(" Stop (30.0)");
    QTest::newRow("12.3 s") << PlaybackState::Stop << 123 << QStringLiteral(" Play (12.3)");
}

void TestAudioRecorder::playTexts()
{
    QFETCH(PlaybackState, playback);
    QFETCH(int, tenths);
    QFETCH(QString, text);
    // playText() works from its two arguments alone, so no dialog or microphone is needed here.
    QCOMPARE(AudioRecorderDialog::playText(playback, tenths), text);
}

void TestAudioRecorder::withoutMicrophoneOnlyLogsAndToasts()
{
    // Guards the order of the tests: with an input already present, the rest would record instead
    // of reporting a missing microphone.
    QVERIFY2(QMediaDevices::audioInputs().isEmpty(), "the sound server offers an input already");
    RecorderWindow w;
    w.dialog->recordButton()->click();
    QVERIFY(test::processEventsUntil([&] { return w.toasts->visibleToast() != nullptr; }));
    QCOMPARE(w.toasts->visibleKind(), ToastLayer::Kind::Error);
    QCOMPARE(w.toasts->visibleMessage(), QStringLiteral("No microphone found."));

    // Log entries may still be waiting to be written, so they are flushed before the file is read.
    // The file is the day's and may hold earlier lines, and the new line has a varying start, so
    // only its end is compared.
    AppLog::instance().waitForPending();
    const QString log = QString::fromUtf8(
        readFile(AppLog::defaultDirectory() + QLatin1Char('/') + AppLog::fileNameFor(QDate::currentDate())));
    QVERIFY2(log.endsWith(QStringLiteral(" - [Audio Record] mic no found\n")), qPrintable(log));

    // Nothing else: no take, no file, the dialog idle and open.
    test::drainEvents();
    // Checked after the events were drained, so that anything the click set off late would show by
    // now.
    QVERIFY(!w.dialog->isRecording());
    // Empty, not false: no take was ever begun in this dialog.
    QCOMPARE(w.dialog->takeAvailable(), std::nullopt);
    QVERIFY(w.dialog->recordingPath().isEmpty());
    QVERIFY(!QFile::exists(TemporaryFolder::newRecordingPath()));
    QVERIFY(!w.dialog->saveButton()->isEnabled());
    QVERIFY(!w.dialog->playButton()->isVisible());
    QVERIFY(!w.dialog->progressBar()->isVisible());
    QVERIFY(!w.result.has_value());
}

void TestAudioRecorder::realTakeIsMonoAacLcAtItsLength()
{
    needMicrophone();
    RecorderWindow w;
    w.dialog->recordButton()->click();
    QVERIFY(test::processEventsUntil([&] { return w.dialog->isRecording(); }, 10000));
    // Real time is measured beside the fake clock, because twenty waits of 100 ms last somewhat
    // longer than 2 s. The file is judged by this time and the button by the ticks.
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(100);
        w.clock->tick();
    }
    w.dialog->recordButton()->click();
    // Read right after the stop click, before waiting for the file to be finished, so that wait
    // doesn't count as part of the take.
    const double takeSeconds = wall.elapsed() / 1000.0;
    QVERIFY(test::processEventsUntil([&] { return w.dialog->takeAvailable() == std::optional<bool>(true); },
                                     10000));
    QCOMPARE(w.dialog->playButton()->text(), QStringLiteral(" Play (2.0)"));
    QCOMPARE(w.dialog->recordingPath(), TemporaryFolder::newRecordingPath());

    const std::optional<test::AudioFileProbe::Format> format = m_probe.format(w.dialog->recordingPath());
    QVERIFY2(format, qPrintable(m_probe.error()));
    qInfo().noquote() << "gst-discoverer-1.0 on the take:\n" << format->report;
    QVERIFY2(format->container.contains(QStringLiteral("MP4")), qPrintable(format->report));
    QCOMPARE(format->codec, QStringLiteral("MPEG-4 AAC audio"));
    QCOMPARE(format->profile, QStringLiteral("lc"));
    QCOMPARE(format->channels, 1);
    QCOMPARE(format->sampleRate, 44100);
    // Allows 5 percent, that is 6400 either way: 121600 to 134400 bits per second.
    QVERIFY2(qAbs(format->bitRate - 128000) <= 128000 / 20, qPrintable(QString::number(format->bitRate)));
    // The recorder starts and stops a little apart from the clicks, so the lengths may differ by
    // 0.3 s.
    QVERIFY2(qAbs(format->seconds - takeSeconds) <= 0.3,
             qPrintable(QStringLiteral("file %1 s, take %2 s").arg(format->seconds).arg(takeSeconds)));

    // The microphone's tone is in the file.
    const std::optional<test::AudioFileProbe::Sound> sound = m_probe.sound(w.dialog->recordingPath());
    QVERIFY2(sound, qPrintable(m_probe.error()));
    // A silent file would have the right format too, so the level is checked before the pitch,
    // which may lie between 420 and 460 Hz.
    QVERIFY2(sound->level > 0.3, qPrintable(QString::number(sound->level)));
    QVERIFY2(qAbs(sound->frequency - 440) < 20, qPrintable(QString::number(sound->frequency)));

    // The take plays back to its end through the sound server.
    w.dialog->playButton()->click();
    QVERIFY(test::processEventsUntil([&] { return w.dialog->playback() == PlaybackState::Playing; }, 15000));
    QCOMPARE(w.dialog->playButton()->text(), QStringLiteral(" Stop (2.0)"));
    // The dialog's state alone doesn't prove that sound goes out, so the server is asked for a
    // stream as well.
    QVERIFY(test::processEventsUntil([&] { return !m_audio.playingStreams().isEmpty(); }, 5000));
    // Nobody presses stop here, so the state can change only because the take reached its end.
    QVERIFY(test::processEventsUntil([&] { return w.dialog->playback() == PlaybackState::Stop; }, 15000));
    QCOMPARE(w.dialog->playButton()->text(), QStringLiteral(" Play (2.0)"));
}

void TestAudioRecorder::tickCountsTheTakeAndEndsItAtThirtySeconds()
{
    needMicrophone();
    RecorderWindow w;
    QCOMPARE(w.dialog->recordButton()->toolTip(), QStringLiteral("Record"));
    w.dialog->recordButton()->click();
    // The clock is looked at only after recording has really begun, as the start is asynchronous.
    QVERIFY(test::processEventsUntil([&] { return w.dialog->isRecording(); }, 10000));
    QVERIFY(w.clock->isRunning());
    QCOMPARE(w.clock->interval, std::chrono::milliseconds(100));
    QVERIFY(w.dialog->progressBar()->isVisible());
    QVERIFY(!w.dialog->playButton()->isVisible());
    QCOMPARE(w.dialog->recordButton()->toolTip(), QStringLiteral("Stop recording"));
    QCOMPARE(w.dialog->recordButton()->accessibleName(), QStringLiteral("Stop recording"));

    struct Step
    {
        int ticks;
        int value;
        QString text;
    };
    // The ticks add up from step to step, 0 + 45 + 254 + 1 = 300, while the value is the running
    // total. 299 and 300 lie on both sides of a full bar.
    for (const Step& step :
         {Step{0, 0, QStringLiteral("0.0 / 30.0")}, Step{45, 45, QStringLiteral("4.5 / 30.0")},
          Step{254, 299, QStringLiteral("29.9 / 30.0")}, Step{1, 300, QStringLiteral("30.0 / 30.0")}}) {
        w.clock->tick(step.ticks);
        QCOMPARE(w.dialog->progressBar()->value(), step.value);
        QCOMPARE(w.dialog->progressBar()->text(), step.text);
        // Holds at 300 as well: a full bar alone doesn't end the take, the 301st tick does.
        QVERIFY(w.dialog->isRecording());
    }
    QCOMPARE(w.dialog->progressBar()->value(), w.dialog->progressBar()->maximum());

    // The tick after the 30th second ends the take by itself.
    w.clock->tick();
    QVERIFY(test::processEventsUntil([&] { return !w.dialog->isRecording(); }, 10000));
    // The clock has to stop with the take, or later ticks would go on counting.
    QVERIFY(!w.clock->isRunning());
    QCOMPARE(w.dialog->takeAvailable(), std::optional<bool>(true));
    QVERIFY(w.dialog->saveButton()->isEnabled());
    QVERIFY(w.dialog->playButton()->isVisible());
    QVERIFY(!w.dialog->progressBar()->isVisible());
    // The real take lasted only moments, so 30.0 shows that the length on the button comes from
    // the ticks and that the final tick added nothing.
    QCOMPARE(w.dialog->playButton()->text(), QStringLiteral(" Play (30.0)"));
    QCOMPARE(w.dialog->playButton()->accessibleName(), QStringLiteral("Play (30.0)"));
    QCOMPARE(w.dialog->recordButton()->toolTip(), QStringLiteral("Record"));
}

void TestAudioRecorder::saveWaitsForAStoppedTake()
{
    needMicrophone();
    RecorderWindow w;
    QVERIFY(!w.dialog->saveButton()->isEnabled());
    // A "save" that cannot be pressed does not look like one that can.
    const auto fill = [&w] {
        // Samples a point 10 pixels in from the left edge at half height, meant to hit the
        // button's fill and not its label.
        const QImage face = w.dialog->saveButton()->grab().toImage();
        return face.pixelColor(10, face.height() / 2);
    };
    // Kept from the time before any take, to be compared with the enabled button at the end.
    const QColor disabledFill = fill();
    w.dialog->recordButton()->click();
    QVERIFY(test::processEventsUntil([&] { return w.dialog->isRecording(); }, 10000));
    QVERIFY(!w.dialog->saveButton()->isEnabled());
    QTest::qWait(300);

    // The recorder pausing makes a take available, but not one that can be saved.
    w.dialog->recorder()->pause();
    QVERIFY(test::processEventsUntil([&] { return !w.dialog->isRecording(); }, 10000));
    QCOMPARE(w.dialog->takeAvailable(), std::optional<bool>(true));
    QVERIFY(!w.clock->isRunning());
    // A take being available isn't enough for saving; the recorder must also have stopped.
    QVERIFY(!w.dialog->saveButton()->isEnabled());
    // "save" pressed anyway (Enter presses the main button) changes nothing.
    QSignalSpy closed(w.dialog.data(), &OverlayDialog::finished);
    QTest::keyClick(w.dialog, Qt::Key_Return);
    // Lets a delayed close arrive, so that a count of 0 really means the key did nothing.
    test::drainEvents();
    QCOMPARE(closed.count(), 0);

    // A new take from the paused state, stopped: now it can be saved.
    recordTake(w, 3);
    QVERIFY(w.dialog->saveButton()->isEnabled());
    QVERIFY2(fill() != disabledFill, qPrintable(disabledFill.name()));
    const std::optional<test::AudioFileProbe::Format> format = m_probe.format(w.dialog->recordingPath());
    QVERIFY2(format, qPrintable(m_probe.error()));
    QVERIFY2(format->seconds > 0.1, qPrintable(format->report));
}

void TestAudioRecorder::secondTakeReplacesTheFirst()
{
    needMicrophone();
    RecorderWindow w;
    // The two lengths, about 1.5 s and 0.4 s, are far enough apart for the limits below. Had the
    // second been appended, the file would last about 1.9 s and fail the limit of 0.8 s.
    recordTake(w, 15);
    const std::optional<test::AudioFileProbe::Format> first =
        m_probe.format(TemporaryFolder::newRecordingPath());
    QVERIFY2(first, qPrintable(m_probe.error()));
    QVERIFY2(first->seconds > 1.0, qPrintable(first->report));
    // A first take deletes nothing, so the voice note doesn't count as changed yet.
    QVERIFY(!AppState::instance().audioChanged);

    recordTake(w, 4);
    // The counter starts again with each take: 0.4, not 1.9.
    QCOMPARE(w.dialog->playButton()->text(), QStringLiteral(" Play (0.4)"));
    // The first take was deleted when the second started (which marks the voice note changed) and
    // the file now holds the second take alone.
    QVERIFY(AppState::instance().audioChanged);
    const std::optional<test::AudioFileProbe::Format> second =
        m_probe.format(TemporaryFolder::newRecordingPath());
    QVERIFY2(second, qPrintable(m_probe.error()));
    QVERIFY2(second->seconds < 0.8, qPrintable(second->report));
}

void TestAudioRecorder::saveHandsTheTakeToTheEditor()
{
    needMicrophone();
    // Not a sound file; the text only has to be recognised again, to tell whether the old note was
    // replaced.
    writeFile(TemporaryFolder::recordingPath(), "the voice note the editor had");
    test::EventRecorder<AudioSaved> saved;
    RecorderWindow w;
    recordTake(w, 5);
    // Read before saving, because afterwards the file is gone from this path.
    const QByteArray take = readFile(TemporaryFolder::newRecordingPath());
    QVERIFY(!take.isEmpty());

    w.dialog->saveButton()->click();
    QVERIFY(test::processEventsUntil([&] { return w.result.has_value(); }, 10000));
    QCOMPARE(*w.result, int(OverlayDialog::Accepted));
    QCOMPARE(saved.received().size(), std::size_t(1));
    // The same bytes, so the take is handed over as it is and not encoded again. It also proves
    // that the old note has been overwritten.
    QCOMPARE(readFile(TemporaryFolder::recordingPath()), take);
    QVERIFY(!QFile::exists(TemporaryFolder::newRecordingPath()));
    QVERIFY(AppState::instance().audioChanged);
    QVERIFY(w.dialogGone());
}

void TestAudioRecorder::cancelDeletesOnlyTheTake()
{
    needMicrophone();
    writeFile(TemporaryFolder::recordingPath(), "the voice note the editor had");
    test::EventRecorder<AudioSaved> saved;
    RecorderWindow w;
    recordTake(w, 3);
    QVERIFY(QFile::exists(TemporaryFolder::newRecordingPath()));
    QVERIFY(!AppState::instance().audioChanged);

    w.dialog->cancelButton()->click();
    // The flag is waited for as the sign that the cancel went through; the file and the result are
    // then checked without further waiting.
    QVERIFY(test::processEventsUntil([&] { return AppState::instance().audioChanged; }));
    QVERIFY(!QFile::exists(TemporaryFolder::newRecordingPath()));
    // Compared as an optional, so a dialog that never finished fails the check instead of being
    // read without a value.
    QCOMPARE(w.result, std::optional<int>(OverlayDialog::Rejected));
    QVERIFY(w.dialogGone());
    QCOMPARE(readFile(TemporaryFolder::recordingPath()), QByteArray("the voice note the editor had"));
    QVERIFY(saved.received().empty());
}

void TestAudioRecorder::closingKeepsTheTakeWhole_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("whileRecording");
    // The second column says whether the take is still running when the dialog closes, in which
    // case closing has to end it first.
    QTest::newRow("close button") << QStringLiteral("close") << false;
    QTest::newRow("Escape") << QStringLiteral("escape") << false;
    QTest::newRow("click beside") << QStringLiteral("beside") << false;
    QTest::newRow("close button while recording") << QStringLiteral("close") << true;
    QTest::newRow("Escape while recording") << QStringLiteral("escape") << true;
}

void TestAudioRecorder::closingKeepsTheTakeWhole()
{
    QFETCH(QString, how);
    QFETCH(bool, whileRecording);
    needMicrophone();
    writeFile(TemporaryFolder::recordingPath(), "the voice note the editor had");
    test::EventRecorder<AudioSaved> saved;
    RecorderWindow w;
    if (whileRecording) {
        w.dialog->recordButton()->click();
        QVERIFY(test::processEventsUntil([&] { return w.dialog->isRecording(); }, 10000));
        // Gives the running take enough real sound for the length check below. No ticks are
        // needed, as that check goes by the file.
        QTest::qWait(800);
    } else {
        recordTake(w, 8);
    }

    if (how == QLatin1String("close")) {
        w.dialog->closeButton()->click();
    } else if (how == QLatin1String("escape")) {
        // Sent to the record button and not to the dialog, so the key has to find its way up from
        // a control inside it.
        QTest::keyClick(w.dialog->recordButton(), Qt::Key_Escape);
    } else {
        // A point near the corner of the dialog widget, which therefore has to reach beyond the
        // panel that holds the controls.
        QTest::mouseClick(w.dialog, Qt::LeftButton, {}, QPoint(5, 5));
    }
    // The file is examined only once the dialog is destroyed, when nothing can still be writing to
    // it.
    QVERIFY(w.dialogGone());
    QCOMPARE(w.result, std::optional<int>(OverlayDialog::Rejected));

    // The take stays, readable: a take still running was ended properly.
    const std::optional<test::AudioFileProbe::Format> format =
        m_probe.format(TemporaryFolder::newRecordingPath());
    // An MP4 recording that was cut off without being finished usually can't be read, so a format
    // found here means the take was completed.
    QVERIFY2(format, qPrintable(m_probe.error()));
    QCOMPARE(format->channels, 1);
    QVERIFY2(format->seconds > 0.4, qPrintable(format->report));
    // Closing lies between saving and cancelling: it keeps the take, but neither marks the note as
    // changed, nor replaces it, nor sends AudioSaved.
    QVERIFY(!AppState::instance().audioChanged);
    QCOMPARE(readFile(TemporaryFolder::recordingPath()), QByteArray("the voice note the editor had"));
    QVERIFY(saved.received().empty());
}

// Goes through a whole take and its saving with keys alone. Most keys go to whatever has the
// focus, so a focus in the wrong place makes a later step fail.
void TestAudioRecorder::keyboardAlone()
{
    needMicrophone();
    test::EventRecorder<AudioSaved> saved;
    RecorderWindow w;
    // The record button has the focus at open; every control has a name for screen readers.
    QCOMPARE(QApplication::focusWidget(), w.dialog->recordButton());
    for (QWidget* control : w.dialog->focusCycle()) {
        QVERIFY2(!spokenName(control).isEmpty(), control->metaObject()->className());
    }

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(test::processEventsUntil([&] { return w.dialog->isRecording(); }, 10000));
    QTest::qWait(300);
    w.clock->tick(3);
    // Return on the focused record button must stop the take and not press save; Space started it,
    // so both keys are shown to work on that button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(test::processEventsUntil([&] { return w.dialog->takeAvailable() == std::optional<bool>(true); },
                                     10000));
    // The focus must still be here after the take, although the play button has appeared in the
    // meantime.
    QCOMPARE(QApplication::focusWidget(), w.dialog->recordButton());

    // Tab goes top to bottom, through the play button the take made visible.
    const QList<QWidget*> cycle = w.dialog->focusCycle();
    const QList<QWidget*> topToBottom{w.dialog->closeButton(), w.dialog->playButton(),
                                      w.dialog->recordButton(), w.dialog->saveButton(),
                                      w.dialog->cancelButton()};
    // Compared as a list, so both the members and their order count. The Tab steps below start
    // from the record button in the middle.
    QCOMPARE(cycle, topToBottom);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.dialog->saveButton());
    // Two steps back from save: first to record, then to play.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), w.dialog->playButton());
    // Checked a second time because the cycle now includes the play button, which wasn't visible
    // at the first check.
    for (QWidget* control : cycle) {
        QVERIFY2(!spokenName(control).isEmpty(), control->metaObject()->className());
    }
    // Enter anywhere but on another button saves.
    w.dialog->setFocus();
    // With the focus on the dialog itself no button takes the key, so it falls to the main button.
    QTest::keyClick(w.dialog, Qt::Key_Return);
    QVERIFY(test::processEventsUntil([&] { return w.result.has_value(); }, 10000));
    QCOMPARE(*w.result, int(OverlayDialog::Accepted));
    // Exactly one event, so the key press saved once and not twice.
    QCOMPARE(saved.received().size(), std::size_t(1));
}

KAVIRA_UI_TEST_MAIN(TestAudioRecorder)
#include "TestAudioRecorder.moc"
