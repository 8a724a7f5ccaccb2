#pragma once

// The events that travel on the EventBus, one plain record per event type.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kavira {

// A server exchange failed (transport code and localised message).
struct NetworkFailed
{
    int code = 0;
    QString message;
};
// A long operation reports progress; the screens show it as a progress toast.
struct BusyNotice
{
    QString text;
};
// A long operation finished; the screens replace the progress toast by a success toast, or by an
// error toast when it failed (text then says why, in plain words).
struct DoneNotice
{
    QString text;
    bool failed = false;
};
// A synchronisation pass wrote these entries (GUIDs) from the server.
struct ItemsUpdatedBySync
{
    QStringList guids;
};
struct SyncApplied
{
};
struct FolderCreated
{
    qint64 folderId = 0;
};
struct FoldersChanged
{
};
struct ItemCreated
{
    qint64 itemId = 0;
};
struct ItemsChanged
{
};
struct ItemStatusChanged
{
    qint64 itemId = 0;
};
struct EditItemRequested
{
    qint64 itemId = 0;
};
struct PictureSaved
{
};
struct AudioSaved
{
};
struct Locked
{
};
struct LoggedOut
{
};
struct SyncRequested
{
};
struct ExportFinished
{
    QString filePath;
};
// The vault was opened without the service (offline: true), or the service took the user's
// credentials again (offline: false).
struct OfflineChanged
{
    bool offline = false;
};

} // namespace kavira
