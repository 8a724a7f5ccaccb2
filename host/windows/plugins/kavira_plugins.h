// The native plugin libraries. Each binds its channel on the engine's messenger through the
// registrar the engine gives it under the plugin's name; the engine then serves the channel for the
// application library.
#pragma once

#include "kavira_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Plays local audio files (voice notes).
void AudioPlaybackPluginRegister(KvPluginRegistrarRef registrar);
// Tells whether any network connection exists.
void ConnectivityPluginRegister(KvPluginRegistrarRef registrar);
// Sets the host window's minimum size.
void WindowSizePluginRegister(KvPluginRegistrarRef registrar);
// Records audio from the microphone.
void AudioRecordingPluginRegister(KvPluginRegistrarRef registrar);
// Hands addresses to the system's default handler.
void UrlOpenerPluginRegister(KvPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
