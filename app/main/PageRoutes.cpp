/*
 * Connects route names to the code that makes their pages, in two separate tables: HomeShell's for
 * whole pages and RightPane's for the pages within the vault's pane. It must run before a route is
 * opened; prepareApplication calls it before the root window is built. The factories only run
 * later, each given the navigator or pane that asks for the page.
 */
#include "main/PageRoutes.h"

#include "account/ui/SignInPage.h"
#include "main/HomeShell.h"
#include "screens/vault/DetailPane.h"
#include "screens/vault/ItemEditor.h"
#include "screens/vault/MainScreen.h"
#include "screens/vault/NewItemEditor.h"
#include "screens/vault/RightPane.h"
#include "settings/ui/SettingsPage.h"

#include <QPointer>

namespace kavira {

void PageRoutes::registerAll()
{
    HomeShell::registerRoute(QStringLiteral("main_screen"),
                             [](Navigator& navigator) { return new MainScreen(&navigator); });
    HomeShell::registerRoute(QStringLiteral("sign_in"),
                             [](Navigator& navigator) { return new SignInPage(&navigator); });
    HomeShell::registerRoute(QStringLiteral("setting"), [](Navigator&) { return new SettingsPage; });
    RightPane::registerPage(RightPane::DetailRoute, [](RightPane&) { return new DetailPane; });
    // The editors hand back through the pane: cancel shows the empty page, save the pane's own
    // follow-up (the lock animation, or the entry's detail and the done animation).
    RightPane::registerPage(RightPane::NewRoute, [](RightPane& pane) {
        // The editor's callbacks hold the pane through a QPointer, which turns null when the pane
        // is deleted; a callback that comes later then does nothing instead of using a dangling
        // reference.
        QPointer<RightPane> guard(&pane);
        return new NewItemEditor({[guard] {
                                      if (guard)
                                          guard->backToEmpty();
                                  },
                                  [guard] {
                                      if (guard)
                                          guard->savedNew();
                                  }});
    });
    RightPane::registerPage(RightPane::EditRoute, [](RightPane& pane) {
        QPointer<RightPane> guard(&pane);
        // The callbacks go by position, cancel first and save second, as for the new-item editor;
        // only the save step differs, savedEdit here and savedNew there.
        return new ItemEditor({[guard] {
                                   if (guard)
                                       guard->backToEmpty();
                               },
                               [guard] {
                                   if (guard)
                                       guard->savedEdit();
                               }});
    });
}

} // namespace kavira
