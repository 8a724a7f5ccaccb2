#pragma once

#include "session/FeedbackSink.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace kavira {

// The toast area: a transparent layer above every page of the window that shows at most one
// toast. Showing a toast removes the visible one at once (no exit animation), brings the new one
// in with its entrance animation and, unless it is a progress toast, takes it out with its exit
// animation after two seconds.
class ToastLayer : public QWidget, public FeedbackSink
{
    Q_OBJECT

public:
    enum class Kind
    {
        Error,
        Success,
        Progress
    };

    static constexpr int kDisplayMs = 2000;
    static constexpr int kAnimationMs = 1000;
    // How long a toast that expires stays on screen, and how long it takes to come and go.
    struct Timings
    {
        int displayMs = kDisplayMs;
        int animationMs = kAnimationMs;
    };

    // Covers parent and follows its size.
    explicit ToastLayer(QWidget* parent);

    void errorToast(const QString& message) override;
    void successToast(const QString& message) override;
    void progressToast(const QString& message) override;
    // The vault screen's progress toast appears without its entrance animation.
    void progressToastWithoutEntrance(const QString& message);
    // Tests shorten the timings so that a toast's whole life takes a fraction of a second.
    void setTimings(Timings timings) { m_timings = timings; }

    // The toast on screen (also while it animates out), for tests and for the window.
    bool hasToast() const { return m_toast != nullptr; }
    Kind visibleKind() const { return m_kind; }
    QString visibleMessage() const;
    QWidget* visibleToast() const { return m_toast; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(Kind kind, const QString& message, bool entrance);
    void removeNow();
    void startExit();
    QPoint restingPosition(QWidget* toast) const;
    void placeToast();

    QPointer<QFrame> m_toast;
    QPointer<QLabel> m_messageLabel;
    Kind m_kind = Kind::Error;
    QTimer m_displayTimer;
    Timings m_timings;
    bool m_leaving = false;
};

} // namespace kavira
