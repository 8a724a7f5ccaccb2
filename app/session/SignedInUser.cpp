/*
 * Draws on two sources: the key text comes from the user in AppState, the folder from the last
 * user name in Preferences, so directory() also works while nobody is signed in.
 */
#include "session/SignedInUser.h"

#include "protect/Digests.h"
#include "session/AppState.h"
#include "session/NotSignedIn.h"
#include "shell/AppPaths.h"
#include "shell/Preferences.h"

#include <QDir>

namespace kavira {

QString SignedInUser::masterPassword()
{
    const std::optional<CurrentUser>& user = AppState::instance().currentUser();
    if (!user) {
        throw NotSignedIn();
    }
    return user->masterPassword();
}

QString SignedInUser::directory()
{
    const std::optional<QString> userName = Preferences::instance().lastUserName();
    if (!userName) {
        return AppPaths::documentsDirectory() + QStringLiteral("/Kavira");
    }
    const QString directory = directoryOf(*userName);
    // mkpath() also succeeds when the folder already exists, so repeated calls are fine.
    if (!QDir().mkpath(directory)) {
        throw AppPaths::Unavailable("cannot create the folder " + directory.toStdString());
    }
    return directory;
}

QString SignedInUser::directoryOf(const QString& userName)
{
    return AppPaths::documentsDirectory() + QStringLiteral("/Kavira/") + userKey(userName);
}

QString SignedInUser::userKey(const QString& userName)
{
    // Lower-casing gives "Ann" and "ann" the same key and therefore the same folder; another rule
    // here would point existing users to a different folder.
    return md5Hex(userName.toLower());
}

} // namespace kavira
