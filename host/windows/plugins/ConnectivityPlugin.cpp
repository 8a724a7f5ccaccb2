/*
 * Binds the connectivity channel, upon which QtEngine loads a reachability backend.
 */
#include "kavira_plugins.h"

void ConnectivityPluginRegister(KvPluginRegistrarRef registrar)
{
    KvMessengerBindChannel(KvPluginRegistrarGetMessenger(registrar), "kavira/connectivity");
}
