#include "shell/ui/PageRoutes.h"

#include "account/ui/SignInPage.h"
#include "screens/vault/MainScreen.h"
#include "shell/ui/HomeShell.h"

namespace kavira {

void PageRoutes::registerAll()
{
    // Each screen adds its route here: HomeShell::registerRoute("sign_in", [] { return new SignInPage; });
    HomeShell::registerRoute(QStringLiteral("main_screen"), [] { return new MainScreen; });
    HomeShell::registerRoute(QStringLiteral("sign_in"), [] { return new SignInPage; });
}

} // namespace kavira
