#pragma once

namespace kavira {

// Whether a voice note is being played: the player's state as the detail pane, the editors and the
// recorder dialog show it on their play buttons.
enum class PlaybackState
{
    Stop,
    Playing
};

} // namespace kavira
