/*
 * Builds a mail's text from a sender and a message, taking the Message-ID's domain from the
 * sender's bare address.
 */
#include "Mailer.h"

#include "SecureRandom.h"

#include <ctime>

namespace kavira::service {

std::string Mailer::compose(const std::string& from, const MailMessage& message)
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &parts);
    std::string domain = bareAddress(from);
    // The sender "Name <a@b>" gives b. Without an @ the substr starts at the end and yields an
    // empty text, so localhost is used.
    domain = domain.substr(domain.find('@') == std::string::npos ? domain.size() : domain.find('@') + 1);
    if (domain.empty()) {
        domain = "localhost";
    }
    std::string body;
    for (char c : message.body) {
        // The body is expected with bare LF line ends; each becomes CRLF, so a, LF, b is sent as
        // a, CR, LF, b.
        if (c == '\n') {
            body += "\r\n";
        } else {
            body += c;
        }
    }
    return "Date: " + std::string(date) + "\r\n" + "From: " + from + "\r\n" + "To: " + message.to + "\r\n" +
           "Subject: " + message.subject + "\r\n" + "Message-ID: <" + SecureRandom::hex(16) + "@" + domain +
           ">\r\n" + "MIME-Version: 1.0\r\n" + "Content-Type: text/plain; charset=utf-8\r\n" +
           "Content-Transfer-Encoding: 8bit\r\n" + "\r\n" + body + "\r\n";
}

std::string Mailer::bareAddress(const std::string& address)
{
    // Searched from the end, so with several bracketed texts the last one is taken.
    const auto open = address.rfind('<');
    const auto close = address.rfind('>');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        return address.substr(open + 1, close - open - 1);
    }
    return address;
}

} // namespace kavira::service
