/*
 * Turns a caught exception into a console line, a log entry and an error toast; guardedCall() is
 * the synchronous way in.
 */
#include "shell/ui/Guarded.h"

#include "shell/AppLog.h"
#include "shell/ui/Feedback.h"

#include <QDebug>

namespace kavira {

void reportFailure(const QString& tag, const std::exception_ptr& failure)
{
    QString message = QStringLiteral("unexpected failure");
    try {
        // Rethrowing gives access to the exception's type. A null pointer, or a type not derived
        // from std::exception, keeps the default text.
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
    }
    qWarning().noquote() << tag << message;
    try {
        AppLog::instance().log(tag, message);
    } catch (...) {
        // No Documents folder: the console line above is all that can be kept.
    }
    Feedback::sink().errorToast(message);
}

void guardedCall(const QString& tag, const std::function<void()>& fn)
{
    try {
        fn();
    } catch (...) {
        reportFailure(tag, std::current_exception());
    }
}

} // namespace kavira
