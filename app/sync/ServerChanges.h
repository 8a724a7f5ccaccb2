#pragma once

#include "server/ApiResponse.h"
#include "sync/ServerFolder.h"
#include "sync/ServerItem.h"

#include <QJsonValue>
#include <QList>
#include <QStringList>

namespace kavira {

// The reply of "v2/api/apps/data": the full records of the folders and entries a pass fetches.
struct ServerChanges : ApiResponse
{
    QList<ServerFolder> folders;
    QList<ServerItem> items;
    // Records left out because their GUID is not a UUID or one of their stamps is no time the vault
    // can hold (VaultTime's isTime), and folder GUIDs of entries that are not UUIDs (those entries
    // land in no folder): one message each, for the file log.
    QStringList rejected;

    // Reads the whole reply before anything is applied. Throws ReplyFormatError for a body that is
    // not an object or a field of another type than the record allows.
    static ServerChanges read(const QJsonValue& body);
};

} // namespace kavira
