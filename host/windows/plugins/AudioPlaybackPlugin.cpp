/*
 * Binds the playback channel, which QtEngine accepts only under this exact name.
 */
#include "kavira_plugins.h"

void AudioPlaybackPluginRegister(KvPluginRegistrarRef registrar)
{
    KvMessengerBindChannel(KvPluginRegistrarGetMessenger(registrar), "kavira/audio_playback");
}
