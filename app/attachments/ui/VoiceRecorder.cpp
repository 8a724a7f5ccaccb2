/*
 * Records the microphone to an AAC file in an MP4 container with a GStreamer pipeline, one Take at
 * a time. record() builds and starts the pipeline, and stop() sends an end of stream and returns
 * before the file is complete. GStreamer's threads report through onBusMessage(), which queues
 * each event to the recorder's own thread, where onPipelineMessage() changes the state. Each take
 * has a number, so late events and timers of an earlier take are ignored. The file is ready once
 * stateChanged reports Stop; destroying the recorder ends a running take synchronously instead.
 */
#include "attachments/ui/VoiceRecorder.h"

#include <QDebug>
#include <QFile>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>

#include <gst/gst.h>

namespace kavira {

namespace {

// How long an ending take may take to make its file whole.
constexpr int kEndWaitMs = 2000;
// How long stop() waits for the end of stream before the take is given up and its file deleted.
constexpr int kStopWatchdogMs = 3000;

// Passed as int through the queued call from onBusMessage() to onPipelineMessage().
enum MessageKind
{
    Playing,
    Paused,
    EndOfStream,
    Failure
};

bool gstreamerReady()
{
    // The static makes GStreamer start once for the whole process; a failure is remembered too and
    // not tried again.
    static const bool ready = [] {
        GError* error = nullptr;
        const bool ok = gst_init_check(nullptr, nullptr, &error);
        if (!ok) {
            qDebug() << "GStreamer did not start:" << (error ? error->message : "");
            g_clear_error(&error);
        }
        return ok;
    }();
    return ready;
}

bool hasFactory(const char* name)
{
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory) {
        return false;
    }
    // The lookup returns a reference of its own, which must be given back.
    gst_object_unref(factory);
    return true;
}

// The default input through the sound server; any other system's source where there is none.
const char* sourceFactory()
{
    return hasFactory("pulsesrc") ? "pulsesrc" : "autoaudiosrc";
}

// Both write AAC-LC; voaacenc is the smaller and holds its bit rate more closely.
const char* encoderFactory()
{
    if (hasFactory("voaacenc")) {
        return "voaacenc";
    }
    if (hasFactory("avenc_aac")) {
        return "avenc_aac";
    }
    return nullptr;
}

// What the bus handler needs on GStreamer's threads. The pipeline goes to NULL (which ends its
// threads) before the recorder or this data goes away.
struct BusHandlerData
{
    VoiceRecorder* recorder = nullptr;
    quint64 take = 0;
    GstElement* pipeline = nullptr;
};

} // namespace

struct VoiceRecorder::Take
{
    GstElement* pipeline = nullptr;
    QString path;
    quint64 number = 0;
    // stop() was asked for: the end of stream is on its way.
    bool ending = false;
};

namespace {

// Runs on whichever thread posts the message, so it must not touch the recorder's members. It
// copies what matters into a queued call, which finds onPipelineMessage by its name and argument
// types.
GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    const auto* handler = static_cast<const BusHandlerData*>(data);
    int kind = -1;
    QString text;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_STATE_CHANGED: {
        // Every element in the pipeline posts its own state changes; only those of the whole
        // pipeline count.
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(handler->pipeline)) {
            break;
        }
        GstState previous = GST_STATE_NULL;
        GstState now = GST_STATE_NULL;
        gst_message_parse_state_changed(message, &previous, &now, nullptr);
        // PAUSED is also passed on the way up, from READY, so it counts as a pause only when it
        // follows PLAYING. A normal start thus yields a single Playing.
        if (now == GST_STATE_PLAYING) {
            kind = Playing;
        } else if (now == GST_STATE_PAUSED && previous == GST_STATE_PLAYING) {
            kind = Paused;
        }
        break;
    }
    case GST_MESSAGE_EOS:
        kind = EndOfStream;
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        kind = Failure;
        text = QString::fromUtf8(error ? error->message : "unknown error");
        g_clear_error(&error);
        g_free(debug);
        break;
    }
    default:
        break;
    }
    if (kind >= 0) {
        QMetaObject::invokeMethod(handler->recorder, "onPipelineMessage", Qt::QueuedConnection,
                                  Q_ARG(quint64, handler->take), Q_ARG(int, kind), Q_ARG(QString, text));
    }
    // The end and a failure stay on the bus too, for a take ended synchronously at destruction.
    const bool keep =
        GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    return keep ? GST_BUS_PASS : GST_BUS_DROP;
}

// The order is essential: going to NULL ends the streaming threads, and only then may the handler
// be removed, which frees its BusHandlerData. The other way round, a thread could still be using
// that data. The last unref gives up the recorder's own reference.
void dropPipeline(GstElement* pipeline)
{
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
}

} // namespace

VoiceRecorder::VoiceRecorder(QObject* parent) : QObject(parent) {}

VoiceRecorder::~VoiceRecorder()
{
    endTakeNow();
}

// Tries to open the source by taking it to READY, without recording anything. With no input device
// it answers true, since permission is not what is lacking; callers check inputDevices() for that.
bool VoiceRecorder::microphoneAllowed()
{
    if (inputDevices().isEmpty()) {
        return true;
    }
    if (!gstreamerReady()) {
        return false;
    }
    GstElement* source = gst_element_factory_make(sourceFactory(), nullptr);
    if (!source) {
        return false;
    }
    gst_object_ref_sink(source);
    const bool opened = gst_element_set_state(source, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    // An element must be back in NULL before its last reference goes, and this also closes the
    // device.
    gst_element_set_state(source, GST_STATE_NULL);
    gst_object_unref(source);
    return opened;
}

bool VoiceRecorder::aacLcSupported()
{
    return gstreamerReady() && encoderFactory() != nullptr && hasFactory("mp4mux");
}

QList<QAudioDevice> VoiceRecorder::inputDevices()
{
    return QMediaDevices::audioInputs();
}

// With a rate of 44100, 1 channel and a bit rate of 64000, the middle part reads
// "audio/x-raw,rate=44100,channels=1 ! voaacenc bitrate=64000". The sink is named "file" so that
// record() can find it and set the path as a property, with no need to quote it. Without any
// encoder the text still names voaacenc, and parsing then reports the missing element.
QString VoiceRecorder::pipelineDescription(const RecordingSettings& settings)
{
    const char* encoder = encoderFactory();
    return QStringLiteral(
               "%1 ! audioconvert ! audioresample ! audio/x-raw,rate=%2,channels=%3 ! %4 bitrate=%5 ! "
               "mp4mux ! filesink name=file")
        .arg(QLatin1String(sourceFactory()))
        .arg(settings.sampleRate)
        .arg(settings.channels)
        .arg(QLatin1String(encoder ? encoder : "voaacenc"))
        .arg(settings.bitRate);
}

void VoiceRecorder::record(const QString& path, const RecordingSettings& settings)
{
    if (m_take) {
        // A take still paused or ending: its file is about to be replaced anyway.
        dropPipeline(m_take->pipeline);
        delete m_take;
        m_take = nullptr;
    }
    if (!gstreamerReady()) {
        Q_EMIT failed(QStringLiteral("GStreamer is not available"));
        // This emits nothing if the recorder was already in Stop, so a caller must also listen to
        // failed to learn that no take began.
        setState(State::Stop);
        return;
    }
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(pipelineDescription(settings).toUtf8().constData(), &error);
    // The parser can return a partial pipeline together with an error; that counts as a failure as
    // well.
    if (!pipeline || error) {
        const QString message = QString::fromUtf8(error ? error->message : "no pipeline");
        g_clear_error(&error);
        if (pipeline) {
            gst_object_unref(pipeline);
        }
        Q_EMIT failed(message);
        setState(State::Stop);
        return;
    }
    // Turns the floating reference into one that the take owns and dropPipeline() releases.
    gst_object_ref_sink(pipeline);
    GstElement* file = gst_bin_get_by_name(GST_BIN(pipeline), "file");
    g_object_set(file, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(file);

    m_take = new Take;
    m_take->pipeline = pipeline;
    m_take->path = path;
    m_take->number = ++m_takeNumber;
    auto* handler = new BusHandlerData{this, m_take->number, pipeline};
    GstBus* bus = gst_element_get_bus(pipeline);
    // Installed before the pipeline starts, so the first messages are not missed. The bus owns the
    // handler data from here on and deletes it when the handler is removed.
    gst_bus_set_sync_handler(bus, onBusMessage, handler,
                             [](gpointer data) { delete static_cast<BusHandlerData*>(data); });
    gst_object_unref(bus);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The failure's own message is on its way from the bus; it ends the take.
        qDebug() << "the recording pipeline did not start";
    }
}

std::optional<QString> VoiceRecorder::stop()
{
    if (!m_take) {
        return std::nullopt;
    }
    // Only the first call sends the end of stream and starts the watchdog; later calls just return
    // the path.
    if (!m_take->ending) {
        m_take->ending = true;
        // A paused live source sends nothing, not even its end: let it run to deliver the end.
        gst_element_set_state(m_take->pipeline, GST_STATE_PLAYING);
        // The end of stream travels through the encoder to mp4mux, which writes the index that
        // makes the file playable.
        gst_element_send_event(m_take->pipeline, gst_event_new_eos());
        const quint64 number = m_take->number;
        QTimer::singleShot(kStopWatchdogMs, this, [this, number] {
            // The number keeps a late timer from ending a newer take: if take 3 has ended and take
            // 4 is running, the timer of take 3 does nothing.
            if (m_take && m_take->number == number) {
                Q_EMIT failed(QStringLiteral("the take did not end in time"));
                finishTake(false);
            }
        });
    }
    // The file is still being completed at this point; the Stop state tells when it can be read.
    return m_take->path;
}

void VoiceRecorder::pause()
{
    if (m_take && !m_take->ending && m_state == State::Record) {
        gst_element_set_state(m_take->pipeline, GST_STATE_PAUSED);
    }
}

void VoiceRecorder::onPipelineMessage(quint64 take, int kind, const QString& text)
{
    if (!m_take || m_take->number != take) {
        return; // a message of a take already gone
    }
    switch (kind) {
    case Playing:
        // stop() sets a paused pipeline running again to deliver its end, and that must not look
        // like a new recording.
        if (!m_take->ending) {
            setState(State::Record);
        }
        break;
    case Paused:
        if (!m_take->ending) {
            setState(State::Pause);
        }
        break;
    case EndOfStream:
        finishTake(true);
        break;
    case Failure:
        Q_EMIT failed(text);
        finishTake(false);
        break;
    default:
        break;
    }
}

// Called on the recorder's thread with a take present. m_take is cleared first, so messages still
// queued for this take are ignored. Stop is reported last, when the file is complete or removed
// and a listener may check it or start another take.
void VoiceRecorder::finishTake(bool keepFile)
{
    Take* take = m_take;
    m_take = nullptr;
    dropPipeline(take->pipeline);
    if (!keepFile) {
        // A take that did not end properly has no index: no player could read it.
        QFile::remove(take->path);
    }
    delete take;
    setState(State::Stop);
}

void VoiceRecorder::setState(State state)
{
    // Only real changes are reported, so repeated failures while stopped emit no state.
    if (m_state == state) {
        return;
    }
    m_state = state;
    Q_EMIT stateChanged(state);
}

// Ends the take without the event loop, which the destructor cannot wait for, by reading the bus
// directly. This blocks the calling thread for up to 2000 ms.
void VoiceRecorder::endTakeNow()
{
    if (!m_take) {
        return;
    }
    Take* take = m_take;
    m_take = nullptr;
    GstBus* bus = gst_element_get_bus(take->pipeline);
    bool whole = false;
    GstState current = GST_STATE_NULL;
    gst_element_get_state(take->pipeline, &current, nullptr, 0);
    // A pipeline that got no further than READY has recorded nothing, so there is no end to wait
    // for and its file is removed.
    if (current == GST_STATE_PLAYING || current == GST_STATE_PAUSED) {
        if (!take->ending) {
            gst_element_set_state(take->pipeline, GST_STATE_PLAYING);
            gst_element_send_event(take->pipeline, gst_event_new_eos());
        }
        // An end that arrived earlier but was not yet handled is still on the bus and is found at
        // once. A timeout gives null, which like an error leaves whole false.
        GstMessage* end = gst_bus_timed_pop_filtered(
            bus, kEndWaitMs * GST_MSECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        whole = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
        if (end) {
            gst_message_unref(end);
        }
    }
    gst_object_unref(bus);
    dropPipeline(take->pipeline);
    if (!whole) {
        QFile::remove(take->path);
    }
    delete take;
    // Set directly rather than through setState(), so no signal is emitted while the recorder is
    // being destroyed.
    m_state = State::Stop;
}

} // namespace kavira
