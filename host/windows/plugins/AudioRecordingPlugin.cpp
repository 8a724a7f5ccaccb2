/*
 * Binds the recording channel, which QtEngine assigns to Qt Multimedia.
 */
#include "kavira_plugins.h"

void AudioRecordingPluginRegister(KvPluginRegistrarRef registrar)
{
    KvMessengerBindChannel(KvPluginRegistrarGetMessenger(registrar), "kavira/audio_recording");
}
