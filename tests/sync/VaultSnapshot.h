#pragma once

// What one side holds, in a form that compares across machines and with the service: every folder
// and entry by GUID with its fields as stored (secret texts as ciphertext, numbers as reals, the
// folder of an entry by GUID), and every attachment with its flag, stamp and file bytes. Local ids
// are left out (each machine numbers its rows itself), and so is the stamp of an attachment that
// is not there.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantMap>

namespace kavira::test {

struct AttachmentCopy
{
    int flag = 0;
    double stamp = 0;
    QByteArray bytes; // the file's bytes, "<missing>" when the flag says 1 but there is no file

    bool operator==(const AttachmentCopy&) const = default;
};

struct RecordCopy
{
    bool folder = false;
    QVariantMap fields;
    // by suffix: "_i.l", "_a.l", "_p.l"; entries only
    QMap<QString, AttachmentCopy> attachments;

    double lastUpdate() const { return fields.value(QStringLiteral("lastUpdate")).toDouble(); }
    bool operator==(const RecordCopy&) const = default;
};

using VaultSnapshot = QMap<QString, RecordCopy>;

// The vault of a machine, read with plain SQLite from its file and its attachment folder.
VaultSnapshot snapshotOfVault(const QString& databasePath, const QString& userDirectory);
// The service's copy, read through the protocol (stamps, then every record) and the files it holds.
// Needs a signed-in user and token; throws std::runtime_error when a request fails.
VaultSnapshot snapshotOfService(const QMap<QString, QByteArray>& heldFiles, QString* userGuid = nullptr);
// The service's user_guid (account id) through the stamps request.
QString serviceUserGuid();

// "" when equal, else a readable list of the differences (for test messages).
QString differences(const VaultSnapshot& expected, const VaultSnapshot& actual, const QString& expectedName,
                    const QString& actualName);

} // namespace kavira::test
