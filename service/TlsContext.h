#pragma once

#include <openssl/ssl.h>
#include <string>

namespace kavira::service {

// The server side of TLS: a PEM certificate chain and its private key, TLS 1.2 or newer.
class TlsContext
{
public:
    TlsContext(const std::string& certificateFile, const std::string& keyFile);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* get() const { return m_context; }

private:
    SSL_CTX* m_context = nullptr;
};

} // namespace kavira::service
