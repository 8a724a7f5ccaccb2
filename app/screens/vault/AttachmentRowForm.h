#pragma once

#include "attachments/ui/PlaybackState.h"

namespace kavira {

// The two forms of the attachment rows: read-only in the detail pane, with edit, delete and new
// buttons in the entry editors.
enum class AttachmentRowForm
{
    View,
    Editable
};

} // namespace kavira
