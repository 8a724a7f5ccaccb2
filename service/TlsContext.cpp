#include "TlsContext.h"

#include <openssl/err.h>
#include <stdexcept>

namespace kavira::service {

namespace {
std::string lastError()
{
    char text[256] = "unknown error";
    if (const unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, text, sizeof text);
    }
    ERR_clear_error();
    return text;
}
} // namespace

TlsContext::TlsContext(const std::string& certificateFile, const std::string& keyFile)
{
    m_context = SSL_CTX_new(TLS_server_method());
    if (!m_context) {
        throw std::runtime_error("TLS could not be set up: " + lastError());
    }
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    SSL_CTX_set_options(m_context,
                        SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (SSL_CTX_use_certificate_chain_file(m_context, certificateFile.c_str()) != 1) {
        const std::string error = lastError();
        SSL_CTX_free(m_context);
        throw std::runtime_error("cannot load the TLS certificate " + certificateFile + ": " + error);
    }
    if (SSL_CTX_use_PrivateKey_file(m_context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(m_context) != 1) {
        const std::string error = lastError();
        SSL_CTX_free(m_context);
        throw std::runtime_error("cannot load the TLS key " + keyFile + " for that certificate: " + error);
    }
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_context);
}

} // namespace kavira::service
