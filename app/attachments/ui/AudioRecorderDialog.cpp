/*
 * Drives one voice-note take at a time through VoiceRecorder and plays it back with
 * VoiceNotePlayer. A press only asks for something: the flags behind the widgets change when the
 * recorder or player reports a state, and refresh() redraws everything from those flags. The clock
 * runs only between the recorder's Record report and its next state, and it also enforces the
 * length limit. Saving and cancelling are coroutines that can outlive the dialog, so they hold a
 * QPointer or touch no member after their last wait. Every ending passes through shutDown(), after
 * which the recorder and player pointers are null and the press handlers do nothing.
 */
#include "attachments/ui/AudioRecorderDialog.h"

#include "attachments/AttachmentStore.h"
#include "attachments/TemporaryFolder.h"
#include "attachments/ui/TimerTickClock.h"
#include "session/AppState.h"
#include "shell/AppLog.h"
#include "shell/EventBus.h"
#include "shell/Events.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/Theme.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavira {

namespace {

// Material Icons, by meaning.
constexpr char16_t kMicrophone = 0xE029; // mic
constexpr char16_t kStop = 0xE047;       // stop
constexpr char16_t kPlay = 0xE037;       // play_arrow

constexpr int kRecordSize = 72;
constexpr int kPlayWidth = 200;
constexpr int kSlotHeight = 44;

const QString kLogTag = QStringLiteral("Audio Record");

// Integer arithmetic keeps the one digit exact: 45 gives "4.5", 7 gives "0.7" and 300 gives
// "30.0".
QString seconds(int tenths)
{
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

// The names go to the debug log only; Stop leaves the switch so that every path returns a text.
const char* stateName(VoiceRecorder::State state)
{
    switch (state) {
    case VoiceRecorder::State::Record:
        return "record";
    case VoiceRecorder::State::Pause:
        return "pause";
    case VoiceRecorder::State::Stop:
        break;
    }
    return "stop";
}

} // namespace

AudioRecorderDialog::AudioRecorderDialog(QWidget* host, std::unique_ptr<TickClock> clock)
    : DialogFrame(host, translate(LocaleKey::Audio), {translate(LocaleKey::Save), Glyph::Check},
                  {translate(LocaleKey::Cancel), Glyph::Close}),
      m_clock(clock ? std::move(clock) : std::make_unique<TimerTickClock>()),
      m_recorder(new VoiceRecorder(this)), m_player(new VoiceNotePlayer(this))
{
    setObjectName(QStringLiteral("audioRecorderDialog"));
    card()->setFixedWidth(360);

    // The play button and the progress bar never show together: they share one slot of fixed
    // height, so the record button does not jump when a take starts or stops.
    auto* slot = new QWidget(card());
    slot->setFixedHeight(kSlotHeight);
    auto* slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_play = new QPushButton(slot);
    m_play->setObjectName(QStringLiteral("playButton"));
    m_play->setFixedSize(kPlayWidth, 40);
    m_play->setIconSize(QSize(22, 22));
    slotLayout->addWidget(m_play, 0, Qt::AlignCenter);
    m_progress = new QProgressBar(slot);
    m_progress->setObjectName(QStringLiteral("recordProgress"));
    // The range is in tenths of a second, so refresh() can pass m_elapsed as the value without
    // converting it.
    m_progress->setRange(0, kLimitTenths);
    m_progress->setTextVisible(true);
    m_progress->setAlignment(Qt::AlignCenter);
    slotLayout->addWidget(m_progress, 0, Qt::AlignVCenter);
    contentLayout()->addSpacing(8);
    contentLayout()->addWidget(slot);
    contentLayout()->addSpacing(12);

    m_record = new QToolButton(card());
    m_record->setObjectName(QStringLiteral("recordButton"));
    m_record->setFixedSize(kRecordSize, kRecordSize);
    m_record->setIconSize(QSize(40, 40));
    // A click gives the button the focus too, not only Tab.
    m_record->setFocusPolicy(Qt::StrongFocus);
    contentLayout()->addWidget(m_record, 0, Qt::AlignHCenter);
    contentLayout()->addSpacing(8);

    // "cancel" deletes the take; the close button, Escape and a click beside the card only close.
    disconnect(secondButton(), &QPushButton::clicked, this, &OverlayDialog::reject);
    connect(secondButton(), &QPushButton::clicked, this, [this] { startGuarded(kLogTag, cancel()); });
    connect(m_record, &QToolButton::clicked, this, &AudioRecorderDialog::pressRecord);
    connect(m_play, &QPushButton::clicked, this, &AudioRecorderDialog::pressPlay);
    connect(m_recorder, &VoiceRecorder::stateChanged, this, &AudioRecorderDialog::onRecorderState);
    // A take that fails before it ever reached Record causes no state change, because the recorder
    // is still in Stop. Clearing m_starting here is what lets the record button work again in that
    // case.
    connect(m_recorder, &VoiceRecorder::failed, this, [this](const QString& message) {
        qDebug() << "audio recorder error:" << message;
        m_starting = false;
    });
    connect(m_player, &VoiceNotePlayer::stateChanged, this, &AudioRecorderDialog::onPlayerState);
    connect(this, &OverlayDialog::finished, this, &AudioRecorderDialog::shutDown);
    connect(&Theme::instance(), &Theme::changed, this, &AudioRecorderDialog::applyColours);
    // Tab goes top to bottom (the frame made its buttons before this content).
    setTabOrder(closeButton(), m_play);
    setTabOrder(m_play, m_record);
    setTabOrder(m_record, saveButton());
    setTabOrder(saveButton(), cancelButton());
    setInitialFocus(m_record);
    applyColours();
}

// Covers a dialog that is deleted without having been closed. It has to happen here, while the
// clock and the other members still exist; after a normal close it does nothing.
AudioRecorderDialog::~AudioRecorderDialog()
{
    shutDown();
}

AudioRecorderDialog* AudioRecorderDialog::open(QWidget* host, std::unique_ptr<TickClock> clock)
{
    auto* dialog = new AudioRecorderDialog(host, std::move(clock));
    // The qualified name picks the inherited open() without arguments, not this static function.
    dialog->OverlayDialog::open();
    return dialog;
}

QString AudioRecorderDialog::playText(PlaybackState playback, int elapsedTenths)
{
    const QString verb =
        playback == PlaybackState::Stop ? QStringLiteral(" Play (") : QStringLiteral(" Stop (");
    return verb + seconds(elapsedTenths) + QLatin1Char(')');
}

void AudioRecorderDialog::confirm()
{
    if (!m_saveEnabled || m_finishing || m_shutDown) {
        return;
    }
    // Set before refresh(), which then disables the save button, and before the coroutine starts,
    // so a second confirm or a cancel cannot run beside the save. save() clears it again if it
    // throws.
    m_finishing = true;
    refresh();
    startGuarded(kLogTag, save());
}

void AudioRecorderDialog::pressRecord()
{
    if (m_shutDown || m_finishing) {
        return;
    }
    // m_recording stays true until the recorder reports its end, so a second press in between asks
    // for the stop again; VoiceRecorder::stop() acts on the first request only.
    if (m_recording) {
        stopTake();
        return;
    }
    if (m_starting) {
        return; // the take asked for is on its way
    }
    m_starting = true;
    startGuarded(kLogTag, startTake());
}

// Checks the microphone, deletes the previous recording and then asks the recorder to start. Each
// early exit before the wait clears m_starting; on success it stays set until onRecorderState() or
// the failure handler clears it.
QCoro::Task<void> AudioRecorderDialog::startTake()
{
    QPointer<AudioRecorderDialog> self(this);
    try {
        if (!VoiceRecorder::microphoneAllowed()) {
            m_starting = false;
            co_return;
        }
        qDebug().nospace() << "aacLc"
                           << " supported: " << VoiceRecorder::aacLcSupported();
        // microphoneAllowed() answers true when there is no input device at all, so that case
        // arrives here and gets its own toast.
        if (VoiceRecorder::inputDevices().isEmpty()) {
            AppLog::instance().log(kLogTag, QStringLiteral("mic no found"));
            Feedback::sink().errorToast(translate(LocaleKey::MicNoFound));
            m_starting = false;
            co_return;
        }
        // The player may hold the previous take, which is about to be replaced.
        m_player->release();
        auto discard = AttachmentStore::discardNewRecording();
        co_await discard;
        // The dialog may have been closed or deleted during the wait. self is tested first because
        // reading m_shutDown needs a living dialog, and after shutDown() m_recorder is null.
        if (!self || m_shutDown) {
            co_return;
        }
        m_recordingPath = TemporaryFolder::newRecordingPath();
        m_recorder->record(m_recordingPath);
    } catch (const std::exception& error) {
        qDebug() << "audio recorder error:" << error.what();
        if (self) {
            m_starting = false;
        }
    }
}

void AudioRecorderDialog::stopTake()
{
    const std::optional<QString> path = m_recorder->stop();
    // The player keeps a source whose path has not changed, so it must drop it here for the next
    // play to load the file of this take.
    m_player->release();
    qDebug() << "audio recorder stopped:" << path.value_or(QStringLiteral("none"));
}

// The one place where a take's flags change. Record hides the play button and blocks saving, Stop
// offers whatever file is left, and Pause offers playback but leaves saving off.
void AudioRecorderDialog::onRecorderState(VoiceRecorder::State state)
{
    qDebug() << stateName(state);
    // Any report answers the pending request, so the record button is free again.
    m_starting = false;
    switch (state) {
    case VoiceRecorder::State::Record:
        m_elapsed = 0;
        m_recording = true;
        m_saveEnabled = false;
        m_takeAvailable = false;
        m_clock->start(kTick, [this] { onTick(); });
        break;
    case VoiceRecorder::State::Stop:
        m_clock->stop();
        m_recording = false;
        // Unset means that no take has started yet, and it then stays unset.
        if (m_takeAvailable.has_value()) {
            // A take that failed left no file (the recorder deletes what no player could read):
            // there is nothing to play or save then.
            const bool hasFile = QFileInfo(m_recordingPath).size() > 0;
            // QFileInfo::size() is 0 for a missing file as well as for an empty one, so both leave
            // play and save off.
            m_takeAvailable = hasFile;
            m_saveEnabled = hasFile;
        }
        break;
    case VoiceRecorder::State::Pause:
        m_clock->stop();
        m_recording = false;
        m_takeAvailable = true;
        break;
    }
    refresh();
}

void AudioRecorderDialog::onTick()
{
    // Ticks come every 100 ms: the 300th brings m_elapsed to 300 and the next one stops the take,
    // with 30.0 on show. The clock runs on until the recorder reports Stop, so this branch may be
    // entered several times, which stop() tolerates.
    if (m_elapsed >= kLimitTenths) {
        stopTake();
        return;
    }
    ++m_elapsed;
    refresh();
}

// m_playback is not changed here; it follows from onPlayerState(), so the button shows what the
// player really does.
void AudioRecorderDialog::pressPlay()
{
    if (m_shutDown) {
        return;
    }
    if (m_playback == PlaybackState::Stop) {
        m_player->setSource(m_recordingPath);
        m_player->play();
    } else {
        m_player->stop();
    }
}

void AudioRecorderDialog::onPlayerState(VoiceNotePlayer::State state)
{
    try {
        const std::optional<PlaybackState> shown = VoiceNotePlayer::playbackOf(state);
        // A paused player has no counterpart on the button, which then keeps what it shows.
        if (!shown) {
            return;
        }
        m_playback = *shown;
        refresh();
    } catch (...) {
        qDebug() << "try close player error";
    }
}

// Copies the take, then deletes the new recording file and marks the audio as changed, but only if
// the copy step answers true. AudioSaved is published and the dialog accepted in either case.
// After the first wait only singletons, static functions and self are used, so the work completes
// even if the dialog is gone.
QCoro::Task<void> AudioRecorderDialog::save()
{
    QPointer<AudioRecorderDialog> self(this);
    try {
        auto keep = AttachmentStore::keepNewRecording();
        if (co_await keep) {
            auto discard = AttachmentStore::discardNewRecording();
            co_await discard;
            AppState::instance().audioChanged = true;
        }
    } catch (...) {
        // The take stays in the new recording file: the user may save again or cancel.
        if (self) {
            self->m_finishing = false;
            self->refresh();
        }
        // Passed on so that whoever started the task learns of the failure; the event is not
        // published and the dialog stays open.
        throw;
    }
    EventBus::instance().publish(AudioSaved{});
    if (self) {
        self->accept();
    }
}

QCoro::Task<void> AudioRecorderDialog::cancel()
{
    // A save that is under way wins: deleting the take now could take the file away while it is
    // being copied.
    if (m_finishing || m_shutDown) {
        co_return;
    }
    m_finishing = true;
    // The take ends first, so nothing writes the file that is deleted next.
    shutDown();
    auto discard = AttachmentStore::discardNewRecording();
    // Closing may lead to the deletion of the dialog, so from here on only the local task is used.
    reject();
    co_await discard;
}

void AudioRecorderDialog::shutDown()
{
    if (m_shutDown) {
        return;
    }
    // Set first, so that the finished signal and the destructor can call this again without
    // touching the deleted objects.
    m_shutDown = true;
    m_clock->stop();
    // Ending the take and releasing the player can still emit states, and their handlers would
    // work on a dialog that is being taken apart. The connections therefore go before the objects
    // do.
    disconnect(m_recorder, nullptr, this, nullptr);
    disconnect(m_player, nullptr, this, nullptr);
    // The recorder ends a running take as it goes; the player stops and lets go of the file.
    delete m_recorder;
    m_recorder = nullptr;
    m_player->release();
    delete m_player;
    m_player = nullptr;
}

// Derives every visible detail from the flags and the theme and changes no flag, so it can be
// called after any change.
void AudioRecorderDialog::refresh()
{
    const ThemeColors& colors = Theme::instance().colors();
    m_play->setVisible(m_takeAvailable.value_or(false));
    m_play->setText(playText(m_playback, m_elapsed));
    m_play->setIcon(Glyphs::icon(m_playback == PlaybackState::Stop ? kPlay : kStop, colors.primary, 22));
    m_play->setAccessibleName(m_play->text().trimmed());

    m_progress->setVisible(m_recording);
    m_progress->setValue(m_elapsed);
    m_progress->setFormat(seconds(m_elapsed) + QStringLiteral(" / ") + seconds(kLimitTenths));

    const QString recordText = translate(m_recording ? LocaleKey::StopRecording : LocaleKey::Record);
    m_record->setToolTip(recordText);
    m_record->setAccessibleName(recordText);
    m_record->setIcon(Glyphs::icon(m_recording ? kStop : kMicrophone, colors.onPrimary, 40));
    const QColor fill = m_recording ? colors.error : colors.primary;
    // Half of the 72 pixel side, 36, as radius makes the button a circle. The hover colour is
    // lighter in a dark theme and darker in a light one, and HexArgb keeps the alpha of the focus
    // ring.
    m_record->setStyleSheet(QStringLiteral("QToolButton#recordButton { background: %1; border-radius: %2px; }"
                                           "QToolButton#recordButton:hover { background: %3; }"
                                           "QToolButton#recordButton:focus { border: 3px solid %4; }")
                                .arg(fill.name(), QString::number(kRecordSize / 2),
                                     (colors.dark ? fill.lighter(115) : fill.darker(115)).name(),
                                     colors.focusRing.name(QColor::HexArgb)));

    saveButton()->setEnabled(m_saveEnabled && !m_finishing);
}

// The icons and the style sheet carry fixed colours, so a theme change has to build them again.
void AudioRecorderDialog::applyColours()
{
    refresh();
}

} // namespace kavira
