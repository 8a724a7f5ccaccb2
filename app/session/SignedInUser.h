#pragma once

#include <QString>

namespace kavira {

// The signed-in user's key text and file folder, read on the UI thread for work that runs
// elsewhere. The vault, the attachment files and the synchronisation all take them from here.
class SignedInUser
{
public:
    // The master password. Throws NotSignedIn.
    static QString masterPassword();
    // <Documents>/Kavira/<userKey of the last user name>, created with missing parents;
    // <Documents>/Kavira (not created) when no user name is stored. Throws AppPaths::Unavailable,
    // also when the folder cannot be created.
    static QString directory();
    // <Documents>/Kavira/<userKey of userName>, not created. Throws AppPaths::Unavailable.
    static QString directoryOf(const QString& userName);
    // md5Hex of the lower-cased user name: names the user's vault file and folder.
    static QString userKey(const QString& userName);
};

} // namespace kavira
