/*
 * Ties three route names to factories; each factory builds a new page without a parent when
 * called, and its caller takes over the pointer.
 */
#include "shell/ui/PageRoutes.h"

#include "account/ui/SignInPage.h"
#include "screens/vault/MainScreen.h"
#include "settings/ui/SettingsPage.h"
#include "shell/ui/HomeShell.h"

namespace kavira {

void PageRoutes::registerAll()
{
    HomeShell::registerRoute(QStringLiteral("main_screen"), [] { return new MainScreen; });
    HomeShell::registerRoute(QStringLiteral("sign_in"), [] { return new SignInPage; });
    HomeShell::registerRoute(QStringLiteral("setting"), [] { return new SettingsPage; });
}

} // namespace kavira
