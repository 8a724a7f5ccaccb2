/*
 * Gathers four strings that describe this machine and gives the same set to later callers. Exactly
 * one readFromSystem() is compiled: the Windows one reads the registry, the other reads machine-id
 * files and asks QSysInfo. readDeviceIdentity() runs it on the first call, on the calling thread,
 * and keeps the result in a static, so a change to the machine shows only after a restart.
 */
#include "server/DeviceIdentity.h"

#include <QFile>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include <QOperatingSystemVersion>
#include <QSettings>
#endif

#include <optional>

namespace kavira {

namespace {

#ifdef Q_OS_WIN
DeviceIdentity readFromSystem()
{
    DeviceIdentity identity;
    // The 64-bit view is named so that a 32-bit build isn't redirected to its own registry branch.
    // A value that is absent reads as an empty string.
    const QSettings sqm(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\SQMClient"),
                        QSettings::Registry64Format);
    identity.deviceId = sqm.value(QStringLiteral("MachineId")).toString();
    identity.computerName = QSysInfo::machineHostName();
    const QSettings current(
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
        QSettings::Registry64Format);
    identity.productName = current.value(QStringLiteral("ProductName")).toString();
    // Windows 11 still calls itself "Windows 10" in the registry; the build number tells.
    if (current.value(QStringLiteral("CurrentBuildNumber")).toString().toInt() >= 22000) {
        // "Windows 10 Pro" becomes "Windows 11 Pro". A missing or non-numeric build number
        // converts to 0 and leaves the name alone.
        identity.productName.replace(QStringLiteral("10"), QStringLiteral("11"));
    }
    identity.csdVersion = current.value(QStringLiteral("CSDVersion")).toString();
    return identity;
}
#else
// A file that can't be opened gives the same empty string as a blank line, so the caller needs
// just one test to fall back. At most 256 bytes are read.
QString firstLineOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readLine(256)).trimmed();
}

DeviceIdentity readFromSystem()
{
    DeviceIdentity identity;
    identity.deviceId = firstLineOf(QStringLiteral("/etc/machine-id"));
    if (identity.deviceId.isEmpty()) {
        identity.deviceId = firstLineOf(QStringLiteral("/var/lib/dbus/machine-id"));
    }
    // Reached only when neither file gave an id.
    if (identity.deviceId.isEmpty()) {
        identity.deviceId = QString::fromLatin1(QSysInfo::machineUniqueId());
    }
    identity.computerName = QSysInfo::machineHostName();
    identity.productName = QSysInfo::prettyProductName();
    identity.csdVersion = QSysInfo::kernelVersion();
    return identity;
}
#endif

} // namespace

QCoro::Task<DeviceIdentity> readDeviceIdentity()
{
    // A few small reads, done once; not worth a thread.
    static const DeviceIdentity identity = readFromSystem();
    co_return identity;
}

} // namespace kavira
