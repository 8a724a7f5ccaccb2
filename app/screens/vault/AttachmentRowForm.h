#pragma once

namespace kavira {

// The two forms of the attachment rows: read-only in the detail pane, with edit, delete and new
// buttons in the entry editors.
enum class AttachmentRowForm
{
    View,
    Editable
};

// Whether a voice note is being played.
enum class PlaybackState
{
    Stop,
    Playing
};

} // namespace kavira
