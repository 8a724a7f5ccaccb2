#pragma once

#include "Mailer.h"

namespace kavira::service {

// Sends mail through an SMTP server with libcurl: smtps:// (TLS from the start) or smtp:// with STARTTLS,
// which is required unless the server is on this machine.
class SmtpMailer : public Mailer
{
public:
    SmtpMailer(std::string url, std::string from, std::string user, std::string password);
    void send(const MailMessage& message) override;

private:
    std::string m_url;
    std::string m_from;
    std::string m_user;
    std::string m_password;
};

} // namespace kavira::service
