#pragma once

#include <QString>

namespace kavira {

// Finds the files delivered with the application ("resource/images/ic_fail.png"): beside the
// program in data/, beside the program, then in the source tree the program was built from.
class ResourceFiles
{
public:
    // Absolute path of relativePath (which starts with "resource/"); the last candidate when no
    // candidate exists, so a missing file fails where it is opened with its full name.
    static QString path(const QString& relativePath);
};

} // namespace kavira
