#pragma once

#include <QByteArray>
#include <QJsonValue>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kavira::fuzz {

// The bytes of one input, viewed without a copy: a read past their end is one past the buffer the
// fuzzer allocated, which AddressSanitizer reports.
QByteArray bytesOf(const uint8_t* data, size_t size);

// A reply body as the client decodes one that declares a JSON content type: the document's object
// or array, nothing when the bytes do not parse.
std::optional<QJsonValue> jsonBody(const QByteArray& bytes);

// A broken expectation is a finding like a crash: it names the expectation and aborts, so that the
// fuzzer keeps the input and the replay test fails.
[[noreturn]] void fail(const char* expectation);
inline void expect(bool holds, const char* expectation)
{
    if (!holds) {
        fail(expectation);
    }
}

} // namespace kavira::fuzz
