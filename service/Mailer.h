#pragma once

#include <string>

namespace kavira::service {

struct MailMessage
{
    std::string to;
    std::string subject;
    std::string body;
    std::string activationCode; // named in the log in outbox mode only
};

// Sends the service's mail. send() throws std::runtime_error when the mail could not be handed over.
class Mailer
{
public:
    virtual ~Mailer() = default;
    virtual void send(const MailMessage& message) = 0;

    // The message as RFC 5322 text with CRLF line ends. Addresses have been checked to hold no line breaks.
    static std::string compose(const std::string& from, const MailMessage& message);
    // "Name <a@b>" or "a@b" gives "a@b".
    static std::string bareAddress(const std::string& address);
};

} // namespace kavira::service
