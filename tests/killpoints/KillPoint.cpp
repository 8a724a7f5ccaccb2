// The kill points of the test-only kavira_core_killpoints (app/shell/KillPoint.h).
#include "shell/KillPoint.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace kavira::killpoints {

void reached(const char* scope, const char* name, int count)
{
    // Read once, at the first call; later changes to the variable in this process go unseen.
    static const QByteArray wanted = qgetenv("KAVIRA_KILL_AT");
    if (wanted.isEmpty()) {
        return;
    }
    // Scope "a", name "b" and count 2 give "a/b:2"; count 0 gives "a/b".
    QByteArray here = QByteArray(scope) + '/' + name;
    if (count > 0) {
        here += ':' + QByteArray::number(count);
    }
    if (here != wanted) {
        return;
    }
    std::fprintf(stderr, "killed at %s\n", here.constData());
    std::fflush(stderr);
#ifdef SIGKILL
    std::raise(SIGKILL);
#endif
    // 128 + 9, the status a shell shows for SIGKILL.
    std::_Exit(137);
}

} // namespace kavira::killpoints
