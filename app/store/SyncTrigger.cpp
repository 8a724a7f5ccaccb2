/*
 * Holds one process-wide trigger pointer for the static calls to forward to; a later install
 * replaces the earlier one.
 */
#include "store/SyncTrigger.h"

namespace kavira {

namespace {
// Not synchronised, so installing and forwarding belong on one thread.
SyncTrigger* s_trigger = nullptr;
}

void SyncTrigger::install(SyncTrigger* trigger)
{
    s_trigger = trigger;
}

SyncTrigger* SyncTrigger::installed()
{
    return s_trigger;
}

void SyncTrigger::startSync()
{
    if (s_trigger) {
        s_trigger->requestSync();
    }
}

void SyncTrigger::startFolderUpload(const QStringList& guids)
{
    if (s_trigger) {
        s_trigger->uploadFolders(guids);
    }
}

} // namespace kavira
