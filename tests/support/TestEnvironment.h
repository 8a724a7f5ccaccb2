#pragma once

// Keeps a test program or benchmark away from the real user's files and services: HOME, the XDG
// folders and the temporary folder point into root, and the variables that name a service or its
// secret are cleared.

#include <QProcessEnvironment>
#include <QString>

namespace kavira::test {

// For this process; call it before the QCoreApplication exists.
void isolateEnvironment(const QString& root);

// The same for a child program whose home is home (a "machine" of its own), built on base.
QProcessEnvironment isolatedEnvironment(const QString& home,
                                        QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

} // namespace kavira::test
