#pragma once

#include <QString>

namespace kavira {

// The toasts: short feedback floating above the current page. The application window shows them
// (at most one at a time); the command-line client prints them; tests record them.
class FeedbackSink
{
public:
    virtual ~FeedbackSink() = default;
    virtual void errorToast(const QString& message) = 0;
    virtual void successToast(const QString& message) = 0;
    virtual void progressToast(const QString& message) = 0;
};

} // namespace kavira
