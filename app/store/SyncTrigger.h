#pragma once

#include <QStringList>

namespace kavira {

// What the repositories ask of the sync engine after a change is stored. The engine installs
// its implementation at start-up; until one is installed every call does nothing. Calls come on
// the UI thread and must return at once (start the work, do not wait for it) and must not throw:
// a failing synchronisation never undoes or fails the local change.
class SyncTrigger
{
public:
    virtual ~SyncTrigger() = default;

    // Start a synchronisation pass.
    virtual void requestSync() = 0;
    // Upload these folders (GUIDs).
    virtual void uploadFolders(const QStringList& guids) = 0;

    // Not owned; nullptr uninstalls. The caller keeps it alive while installed.
    static void install(SyncTrigger* trigger);
    static SyncTrigger* installed();

    // Forward to the installed trigger, if any.
    static void startSync();
    static void startFolderUpload(const QStringList& guids);
};

} // namespace kavira
