/*
 * Binds the url_opener channel, which QtEngine assigns to QDesktopServices.
 */
#include "kavira_plugins.h"

void UrlOpenerPluginRegister(KvPluginRegistrarRef registrar)
{
    KvMessengerBindChannel(KvPluginRegistrarGetMessenger(registrar), "kavira/url_opener");
}
