#include "shell/ui/PageRoutes.h"

#include "screens/vault/MainScreen.h"
#include "shell/ui/HomeShell.h"

namespace kavira {

void PageRoutes::registerAll()
{
    // Each screen adds its route here: HomeShell::registerRoute("sign_in", [] { return new SignInPage; });
    HomeShell::registerRoute(QStringLiteral("main_screen"), [] { return new MainScreen; });
}

} // namespace kavira
