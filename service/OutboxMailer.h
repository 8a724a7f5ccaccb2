#pragma once

#include "Mailer.h"

#include <filesystem>

namespace kavira::service {

// The local default: every mail becomes an .eml file in DATA_DIR/outbox/ and the log names the recipient
// and the activation code, because showing the code is the point of running without a mail server.
class OutboxMailer : public Mailer
{
public:
    explicit OutboxMailer(std::filesystem::path outbox);
    void send(const MailMessage& message) override;

private:
    std::filesystem::path m_outbox;
};

} // namespace kavira::service
