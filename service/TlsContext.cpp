/*
 * Builds the server's SSL_CTX once, in the constructor. The asio context takes ownership before
 * any step that can fail, so a throw halfway frees it. Each failure carries the text from
 * lastError().
 */
#include "TlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdexcept>

namespace kavira::service {

namespace {
std::string lastError()
{
    char text[256] = "unknown error";
    if (const unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, text, sizeof text);
    }
    // The first queued error is the one reported; the rest are dropped so that a later failure on
    // this thread does not report them.
    ERR_clear_error();
    return text;
}
} // namespace

TlsContext::TlsContext(const std::string& certificateFile, const std::string& keyFile)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) {
        throw std::runtime_error("TLS could not be set up: " + lastError());
    }
    // From here on the asio context owns it.
    m_context = std::make_unique<boost::asio::ssl::context>(context);
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context,
                        SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // This list governs TLS 1.2 only; OpenSSL configures the TLS 1.3 suites separately.
    if (SSL_CTX_set_cipher_list(context, Tls12Ciphers) != 1) {
        throw std::runtime_error("TLS could not be set up: " + lastError());
    }
    if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1) {
        throw std::runtime_error("cannot load the TLS certificate " + certificateFile + ": " + lastError());
    }
    // The key is compared with the certificate loaded above, so the certificate must come first.
    if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        throw std::runtime_error("cannot load the TLS key " + keyFile +
                                 " for that certificate: " + lastError());
    }
}

} // namespace kavira::service
