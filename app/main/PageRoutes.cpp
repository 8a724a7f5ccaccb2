#include "main/PageRoutes.h"

#include "account/ui/SignInPage.h"
#include "main/HomeShell.h"
#include "screens/vault/DetailPane.h"
#include "screens/vault/MainScreen.h"
#include "screens/vault/RightPane.h"
#include "settings/ui/SettingsPage.h"

namespace kavira {

void PageRoutes::registerAll()
{
    HomeShell::registerRoute(QStringLiteral("main_screen"),
                             [](Navigator& navigator) { return new MainScreen(&navigator); });
    HomeShell::registerRoute(QStringLiteral("sign_in"),
                             [](Navigator& navigator) { return new SignInPage(&navigator); });
    HomeShell::registerRoute(QStringLiteral("setting"), [](Navigator&) { return new SettingsPage; });
    RightPane::registerPage(RightPane::DetailRoute, [](RightPane&) { return new DetailPane; });
}

} // namespace kavira
