#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>

namespace kavira::service {

// The server side of TLS: a PEM certificate chain and its private key; TLS 1.3, or TLS 1.2 with ECDHE
// key exchange and AEAD ciphers only (AES-GCM, ChaCha20-Poly1305: no CBC suites with their padding
// oracles, no static RSA key exchange).
class TlsContext
{
public:
    // The TLS 1.2 suites offered.
    static constexpr const char* Tls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL";

    TlsContext(const std::string& certificateFile, const std::string& keyFile);

    boost::asio::ssl::context& get() { return *m_context; }

private:
    std::unique_ptr<boost::asio::ssl::context> m_context;
};

} // namespace kavira::service
