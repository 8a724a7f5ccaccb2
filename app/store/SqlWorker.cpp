#include "store/SqlWorker.h"

namespace kavira {

namespace {
thread_local bool t_isWorker = false;
}

SqlWorker& SqlWorker::instance()
{
    static SqlWorker worker;
    return worker;
}

SqlWorker::SqlWorker()
{
    // One thread: statements on the one connection run strictly in posting order. It is created
    // by the first job and kept (no expiry), so the connection always sees the same thread.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
    m_pool.setObjectName(QStringLiteral("SqlWorker"));
}

void SqlWorker::markWorkerThread()
{
    t_isWorker = true;
}

bool SqlWorker::isWorkerThread()
{
    return t_isWorker;
}

} // namespace kavira
