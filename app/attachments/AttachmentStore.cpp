#include "attachments/AttachmentStore.h"

#include "attachments/AttachmentError.h"
#include "protect/FieldCipher.h"
#include "store/OffThread.h"
#include "store/VaultDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThreadPool>

namespace kavira {

namespace {

QString suffixOf(AttachmentKind kind)
{
    switch (kind) {
    case AttachmentKind::Picture:
        return QStringLiteral("_i.l");
    case AttachmentKind::VoiceNote:
        return QStringLiteral("_a.l");
    case AttachmentKind::Photo:
        return QStringLiteral("_p.l");
    }
    throw AttachmentError("unknown attachment kind");
}

void removeIfPresent(const QString& path)
{
    QFile file(path);
    if (file.exists() && !file.remove()) {
        throw AttachmentError("cannot delete " + path.toStdString() + ": " +
                              file.errorString().toStdString());
    }
}

} // namespace

void AttachmentStore::checkGuid(const QString& guid)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!uuid.match(guid).hasMatch()) {
        throw AttachmentError("not an entry GUID: \"" + guid.left(64).toStdString() + "\"");
    }
}

QString AttachmentStore::attachmentPath(const QString& guid, AttachmentKind kind)
{
    checkGuid(guid);
    return VaultDatabase::userDirectory() + QLatin1Char('/') + guid + suffixOf(kind);
}

QCoro::Task<std::optional<QByteArray>> AttachmentStore::readAttachment(QString guid, AttachmentKind kind)
{
    const QString path = attachmentPath(guid, kind);
    const QString secret = VaultDatabase::signedInMasterPassword();
    auto pending = runOffThread(QThreadPool::globalInstance(), [path, secret]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.exists()) {
            return std::nullopt;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            throw AttachmentError("cannot read " + path.toStdString() + ": " +
                                  file.errorString().toStdString());
        }
        return FieldCipher::decryptBytes(file.readAll(), secret);
    });
    co_return co_await pending;
}

QCoro::Task<void> AttachmentStore::storeAttachment(QString guid, AttachmentKind kind,
                                                   std::optional<QByteArray> bytes)
{
    const QString path = attachmentPath(guid, kind);
    if (!bytes) {
        auto pending = runOffThread(QThreadPool::globalInstance(), [path] { removeIfPresent(path); });
        co_await pending;
        co_return;
    }
    const QString secret = VaultDatabase::signedInMasterPassword();
    auto pending = runOffThread(QThreadPool::globalInstance(), [path, secret, plain = std::move(*bytes)] {
        const QByteArray cipher = FieldCipher::encryptBytes(plain, secret);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(cipher) != cipher.size() || !file.commit()) {
            throw AttachmentError("cannot write " + path.toStdString() + ": " +
                                  file.errorString().toStdString());
        }
    });
    co_await pending;
}

QCoro::Task<void> AttachmentStore::deleteAttachment(QString guid, AttachmentKind kind)
{
    const QString path = attachmentPath(guid, kind);
    auto pending = runOffThread(QThreadPool::globalInstance(), [path] { removeIfPresent(path); });
    co_await pending;
}

} // namespace kavira
