/*
 * Wraps event delivery in a catch-all, so that an exception from a handler goes to reportFailure
 * and notify returns false.
 */
#include "main/GuardedApplication.h"

#include "shell/ui/Guarded.h"

namespace kavira {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportFailure(QStringLiteral("Error"), std::current_exception());
        return false;
    }
}

} // namespace kavira
