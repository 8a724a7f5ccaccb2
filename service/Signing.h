#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavira::service {

// The SIGN header of signed requests: the parameter values in the order of their keys (compared as
// UTF-16 code units), an absent value as "null", then the shared secret; md5 of that, in lower-case hex.
class Signing
{
public:
    using Params = std::vector<std::pair<std::string, std::optional<std::string>>>;

    explicit Signing(std::string secret);

    std::string signature(const Params& params) const;
    // Constant-time comparison; upper-case hex in the header is accepted too.
    bool verify(const Params& params, const std::string& sign) const;
    // The values of a request as received. The client sends an absent value as an empty field but signs
    // it as "null", so a request with empty values is also checked with them read as "null".
    bool verify(const std::vector<std::pair<std::string, std::string>>& values,
                const std::string& sign) const;

    // Key order of the signature: UTF-16 code units, so a key that is a prefix of another sorts first.
    static bool keyLess(const std::string& a, const std::string& b);

private:
    // MD5 over the values in key order without joining them (record uploads are megabytes long).
    template <typename Entries, typename Value>
    std::string digest(const Entries& entries, Value&& valueOf) const;

    std::string m_secret;
};

} // namespace kavira::service
