#pragma once

#include "session/FeedbackSink.h"

#include <QString>

namespace kavira {

class ToastLayer;

// Where toasts go: the window's toast layer once it exists; before that (and in headless use)
// messages go to the debug console.
class Feedback
{
public:
    static FeedbackSink& sink();
    // The window's toast layer, or nullptr.
    static ToastLayer* toastLayer();
    static void install(ToastLayer* layer);
};

} // namespace kavira
