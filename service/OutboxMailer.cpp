/*
 * Turns a mail into one file of the outbox directory. The text is composed in memory, written to a
 * hidden partial file and renamed to its .eml name; the log line comes last, so it names only
 * files already put in place. A failure throws and leaves no mail under the final name.
 */
#include "OutboxMailer.h"

#include "SecureRandom.h"
#include "ServiceLog.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace kavira::service {

OutboxMailer::OutboxMailer(std::filesystem::path outbox) : m_outbox(std::move(outbox)) {}

void OutboxMailer::send(const MailMessage& message)
{
    const std::string text = compose("Kavira <no-reply@localhost>", message);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Two mails of the same millisecond differ by the random suffix; should names still clash,
    // O_EXCL makes the open fail instead of overwriting a partial file.
    const std::string name = std::to_string(millis) + "-" + SecureRandom::hex(4);
    const auto partial = m_outbox / ("." + name + ".part");
    const auto final = m_outbox / (name + ".eml");
    // Written aside and renamed, so a reader of the outbox never sees half a mail.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot write to the outbox " + m_outbox.string() + ": " +
                                 std::strerror(errno));
    }
    // A short write counts as a failure too.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written || ::rename(partial.c_str(), final.c_str()) != 0) {
        ::unlink(partial.c_str());
        throw std::runtime_error("cannot write to the outbox " + m_outbox.string());
    }
    ServiceLog::info("outbox: mail to " + message.to + " written to " + final.filename().string() +
                     (message.activationCode.empty() ? "" : "; activation code " + message.activationCode));
}

} // namespace kavira::service
