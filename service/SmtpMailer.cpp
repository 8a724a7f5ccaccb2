/*
 * Sends one mail per call over SMTP with libcurl. send composes the message text, lets readUpload
 * hand it to libcurl piece by piece, and uses hostOf to decide whether TLS may be optional. Every
 * call has its own curl handle and upload position, so calls share only the settings stored by the
 * constructor.
 */
#include "SmtpMailer.h"

#include "ServiceLog.h"
#include "ServiceOptions.h"

#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <stdexcept>

namespace kavira::service {

namespace {
// The read position of one transfer. It only points to the text, which must stay alive until the
// transfer ends.
struct Upload
{
    const std::string* text;
    std::size_t offset = 0;
};

// Called by libcurl until it returns 0, which marks the end of the message; that happens once
// offset reaches the text's size. With 10 bytes left and room for 4, it gives 4, 4, 2 and then 0.
std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const std::size_t room = size * count;
    const std::size_t left = upload->text->size() - upload->offset;
    const std::size_t n = left < room ? left : room;
    std::memcpy(buffer, upload->text->data() + upload->offset, n);
    upload->offset += n;
    return n;
}

// The URL must contain "://". After it, the path goes first, then the user part, then the port.
std::string hostOf(const std::string& url)
{
    std::string rest = url.substr(url.find("://") + 3);
    rest = rest.substr(0, rest.find('/'));
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        rest = rest.substr(at + 1);
    }
    // A bracketed IPv6 host is handled before the cut at ':' because it contains colons itself:
    // [::1]:25 gives ::1.
    if (!rest.empty() && rest.front() == '[') {
        return rest.substr(1, rest.find(']') - 1);
    }
    return rest.substr(0, rest.find(':'));
}
} // namespace

SmtpMailer::SmtpMailer(std::string url, std::string from, std::string user, std::string password)
    : m_url(std::move(url)), m_from(std::move(from)), m_user(std::move(user)), m_password(std::move(password))
{}

void SmtpMailer::send(const MailMessage& message)
{
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        throw std::runtime_error("mail could not be prepared");
    }
    const std::string text = compose(m_from, message);
    Upload upload{&text};
    const std::string from = "<" + bareAddress(m_from) + ">";
    const std::string to = "<" + message.to + ">";
    // libcurl keeps only the pointer to this list, so it has to live until curl_easy_perform
    // returns; recipientList frees it on every way out.
    curl_slist* recipients = curl_slist_append(nullptr, to.c_str());
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipientList(recipients,
                                                                                    &curl_slist_free_all);
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    // Keeps libcurl from using signals for timeouts, which is needed in a program with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 15L);
    // The 30 seconds cover the whole transfer, including the up to 15 for connecting.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 30L);
    const bool local = ServiceOptions::isLoopbackHost(hostOf(m_url));
    // Credentials and codes never cross the network in clear: STARTTLS is required off this machine.
    curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(local ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    if (!m_user.empty()) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, m_user.c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, m_password.c_str());
    }
    const CURLcode result = curl_easy_perform(handle);
    // Success means that the server accepted the message, not that it was delivered.
    if (result != CURLE_OK) {
        throw std::runtime_error(std::string("mail to the SMTP server failed: ") +
                                 curl_easy_strerror(result));
    }
    ServiceLog::info("mail to " + message.to + " handed to the SMTP server");
}

} // namespace kavira::service
