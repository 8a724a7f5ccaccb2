/*
 * Chooses the receiver of user messages anew at each sink() call: the installed toast layer while
 * it exists, otherwise a sink that writes to the Qt log.
 */
#include "shell/ui/Feedback.h"

#include "shell/ui/ToastLayer.h"

#include <QDebug>
#include <QPointer>

namespace kavira {

namespace {

class ConsoleFeedback : public FeedbackSink
{
public:
    void errorToast(const QString& message) override { qWarning().noquote() << "error:" << message; }
    void successToast(const QString& message) override { qInfo().noquote() << message; }
    void progressToast(const QString& message) override { qInfo().noquote() << message; }
};

// The QPointer turns null when the layer is destroyed, so sink() falls back to the console without
// another install().
QPointer<ToastLayer>& installedLayer()
{
    static QPointer<ToastLayer> layer;
    return layer;
}

} // namespace

FeedbackSink& Feedback::sink()
{
    static ConsoleFeedback console;
    if (ToastLayer* layer = installedLayer()) {
        return *layer;
    }
    return console;
}

ToastLayer* Feedback::toastLayer()
{
    return installedLayer();
}

void Feedback::install(ToastLayer* layer)
{
    installedLayer() = layer;
}

} // namespace kavira
