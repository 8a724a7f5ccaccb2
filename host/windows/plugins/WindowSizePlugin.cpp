/*
 * Binds window_size, without which QtEngine leaves WM_GETMINMAXINFO unhandled.
 */
#include "kavira_plugins.h"

void WindowSizePluginRegister(KvPluginRegistrarRef registrar)
{
    KvMessengerBindChannel(KvPluginRegistrarGetMessenger(registrar), "kavira/window_size");
}
