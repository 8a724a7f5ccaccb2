#pragma once

#include "store/SyncTrigger.h"

namespace kavira::cli {

// The repositories' sync trigger while a kavira-cli command works: it starts nothing, so that the
// command itself decides what single exchange with the service follows its change (VaultCommands).
// A request is only noted.
class DeferredSyncTrigger : public SyncTrigger
{
public:
    void requestSync() override { m_requested = true; }
    // The pass or upload that ends the command sends the folders too.
    void uploadFolders(const QStringList&) override { m_requested = true; }

    // Whether a change asked for a synchronisation.
    bool requested() const { return m_requested; }

private:
    bool m_requested = false;
};

} // namespace kavira::cli
