#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace kavira {

// This machine as the sign-in request and the version check report it.
// Windows: the registry's MachineId (SOFTWARE\Microsoft\SQMClient), the computer name, the product
// name ("10" becomes "11" from build 22000 on) and the service-pack text.
// Linux: the machine id (/etc/machine-id), the host name, the operating system's pretty name and
// the kernel release.
struct DeviceIdentity
{
    QString deviceId;
    QString computerName;
    QString productName;
    QString csdVersion;
};

// Read from the operating system once per process; later calls give the same values.
QCoro::Task<DeviceIdentity> readDeviceIdentity();

} // namespace kavira
