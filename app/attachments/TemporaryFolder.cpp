/*
 * Finds, creates and checks the per-user folder for decrypted temporary files, and empties it. The
 * file paths and empty() all go through path(), so the checks on the folder's type, owner and mode
 * are repeated at each use and a folder deleted meanwhile is created again. watchSession() ties
 * empty() to the lock and logout events.
 */
#include "attachments/TemporaryFolder.h"

#include "attachments/AttachmentError.h"
#include "protect/Digests.h"
#include "shell/EventBus.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>

#include <memory>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kavira {

namespace {

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

QString folderName()
{
#ifdef Q_OS_UNIX
    // User 1000 gets "kavira-1000", so accounts that share one temporary folder do not collide.
    return QStringLiteral("kavira-%1").arg(::getuid());
#else
    // The temporary folder is the user's own here; the name still keeps users apart.
    return QStringLiteral("kavira-") + md5Hex(QDir::homePath()).left(12);
#endif
}

bool ownedByThisUser(const QFileInfo& info)
{
#ifdef Q_OS_UNIX
    return info.ownerId() == ::getuid();
#else
    Q_UNUSED(info);
    return true;
#endif
}

[[noreturn]] void refuse(const QString& path, const char* why)
{
    throw AttachmentError("the temporary folder " + path.toStdString() + " " + why);
}

} // namespace

QString TemporaryFolder::path()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (base.isEmpty()) {
        throw std::runtime_error("Unable to get temporary directory");
    }
    const QString folder = base + QLatin1Char('/') + folderName();
    // Created with its final mode in one step: no moment in which another user could open it. A
    // folder that already exists must be a real folder of this user, not a link planted by another.
    QDir().mkdir(folder, kOwnerOnly);
    // The result of mkdir is not needed: it also fails when the folder already exists, and these
    // checks judge whatever now bears the name. The link test is separate because isDir() follows
    // links.
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir()) {
        refuse(folder, "is not a folder");
    }
    if (!ownedByThisUser(info)) {
        refuse(folder, "belongs to another user");
    }
    // Qt reports the owner's rights twice, as Owner and as User bits, so both sets are masked out.
    // Mode 0700 leaves nothing and is accepted as it is; 0750 leaves group bits and is reset.
    if ((info.permissions() & ~(kOwnerOnly | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser)) != 0 &&
        !QFile::setPermissions(folder, kOwnerOnly)) {
        refuse(folder, "cannot be made private");
    }
    return folder;
}

QString TemporaryFolder::picturePath()
{
    return path() + QStringLiteral("/temp.png");
}

QString TemporaryFolder::recordingPath()
{
    return path() + QStringLiteral("/temp.m4a");
}

QString TemporaryFolder::newRecordingPath()
{
    return path() + QStringLiteral("/new.m4a");
}

void TemporaryFolder::empty()
{
    const QString folder = path();
    QStringList failed;
    // Without the Hidden and System flags, dot files and broken links would be left out of the
    // list and stay behind.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // A link to a folder is removed as a link; following it would delete files outside this
        // folder.
        const bool removed = entry.isDir() && !entry.isSymLink()
                                 ? QDir(entry.absoluteFilePath()).removeRecursively()
                                 : QFile::remove(entry.absoluteFilePath());
        if (!removed) {
            failed.append(entry.fileName());
        }
    }
    if (!failed.isEmpty()) {
        throw AttachmentError("cannot delete from the temporary folder: " +
                              failed.join(QStringLiteral(", ")).toStdString());
    }
}

void TemporaryFolder::watchSession()
{
    struct Watch
    {
        // Declared before the subscriptions, so it is destroyed after them and outlives both.
        QObject receiver;
        Subscription locked;
        Subscription loggedOut;
    };
    static std::unique_ptr<Watch> watch;
    if (watch) {
        return;
    }
    watch = std::make_unique<Watch>();
    // Failures are only logged, so an undeletable file does not throw into the publisher of the
    // event.
    const auto emptyQuietly = [] {
        try {
            empty();
        } catch (const std::exception& error) {
            qDebug() << "temporary files:" << error.what();
        }
    };
    watch->locked = EventBus::instance().subscribe<Locked>(&watch->receiver,
                                                           [emptyQuietly](const Locked&) { emptyQuietly(); });
    watch->loggedOut = EventBus::instance().subscribe<LoggedOut>(
        &watch->receiver, [emptyQuietly](const LoggedOut&) { emptyQuietly(); });
}

} // namespace kavira
