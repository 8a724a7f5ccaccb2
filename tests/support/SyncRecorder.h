#pragma once

// Stands in for the sync engine as the repositories' SyncTrigger and records what they ask of it,
// in order.

#include "store/SyncTrigger.h"

#include <QStringList>

#include <functional>

namespace kavira::test {

class SyncRecorder : public SyncTrigger
{
public:
    void requestSync() override
    {
        calls.append(QStringLiteral("requestSync"));
        if (onCall) {
            onCall();
        }
    }
    void uploadFolders(const QStringList& guids) override
    {
        calls.append(QStringLiteral("uploadFolders:") + guids.join(QLatin1Char(',')));
        if (onCall) {
            onCall();
        }
    }

    // The number of passes asked for.
    int syncRequests() const { return static_cast<int>(calls.count(QStringLiteral("requestSync"))); }

    QStringList calls;
    // Runs inside each call: lets a test look at the database at that moment.
    std::function<void()> onCall;
};

} // namespace kavira::test
