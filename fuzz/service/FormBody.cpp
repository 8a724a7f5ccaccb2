// The bodies of POST requests as the service collects them: signed forms (multipart or url-encoded,
// FormBody), attachment uploads (UploadBody, the file part streaming to a temporary file) and bodies
// sent with Content-Encoding gzip or deflate (GzipInflater).
//
// Input: one byte of mode (m: multipart form, u: url-encoded form, f: upload form, z: gzip body,
// d: deflate body), one byte of piece size, the boundary up to the first line feed (ignored for z and
// d), then the body.
#include "FormBody.h"

#include "FileStore.h"
#include "FuzzSupport.h"
#include "GzipInflater.h"
#include "MultipartReader.h"
#include "UploadBody.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kavira::service;
using kavira::fuzz::expect;

namespace {
constexpr std::uint64_t MaxFile = 2048;

class Parts : public MultipartReader::Handler
{
public:
    std::vector<std::pair<std::string, std::string>> parts;
    bool beginPart(const MultipartReader::Part& part) override
    {
        parts.emplace_back(part.name, "");
        return true;
    }
    bool partData(std::string_view data) override
    {
        parts.back().second.append(data);
        return true;
    }
    bool endPart() override { return true; }
};

// Reads the body whole and in pieces: the reader must find the same parts either way.
std::pair<bool, Parts> readMultipart(const std::string& boundary, std::string_view body, std::size_t piece)
{
    Parts parts;
    MultipartReader reader(boundary, parts);
    bool ok = true;
    for (std::size_t at = 0; at < body.size() && ok; at += piece) {
        ok = reader.write(body.substr(at, piece));
    }
    ok = ok && reader.finish();
    return {ok, std::move(parts)};
}

// One scratch folder for the whole run, removed at its end; every upload's temporary file is gone
// after its input.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kavira-fuzz-uploads-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            kavira::fuzz::fail("a scratch folder can be made");
        }
        m_root = pattern;
        std::filesystem::create_directories(m_root / "files" / ".incoming");
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    const std::filesystem::path& root() const { return m_root; }

private:
    std::filesystem::path m_root;
};

const FileStore& files()
{
    static const ScratchFolder scratch;
    static const FileStore store(scratch.root() / "files", scratch.root() / "files" / ".incoming");
    return store;
}

// What a connection makes of a compressed body: the decoded bytes up to a limit, and the result.
struct Inflated
{
    std::string bytes;
    GzipInflater::Result result = GzipInflater::Result::Ok;
    bool finished = false;
};

constexpr std::size_t MaxDecoded = 4096;

Inflated inflate(bool gzip, std::string_view body, std::size_t piece)
{
    Inflated out;
    GzipInflater inflater(gzip);
    const auto keep = [&](std::string_view decoded) {
        out.bytes.append(decoded);
        return out.bytes.size() <= MaxDecoded;
    };
    for (std::size_t at = 0; at < body.size() && out.result == GzipInflater::Result::Ok; at += piece) {
        out.result = inflater.write(body.substr(at, piece), keep);
    }
    out.finished = inflater.finished();
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const char mode = static_cast<char>(data[0]);
    if (mode == 'z' || mode == 'd') {
        const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
        const std::size_t piece = 1 + data[1] % 97;
        const Inflated whole = inflate(mode == 'z', body, body.size() + 1);
        const Inflated inPieces = inflate(mode == 'z', body, piece);
        // The receiver stops the decoder once it has too much: one output piece more at the most.
        for (const Inflated* inflated : {&whole, &inPieces}) {
            expect(inflated->bytes.size() <= MaxDecoded + 64 * 1024, "decoding stops soon after a refusal");
            expect(inflated->result != GzipInflater::Result::Ok || inflated->bytes.size() <= MaxDecoded,
                   "a body decoding to more than the receiver takes is refused");
        }
        if (whole.result == GzipInflater::Result::Ok && inPieces.result == GzipInflater::Result::Ok) {
            expect(whole.bytes == inPieces.bytes && whole.finished == inPieces.finished,
                   "a body decodes alike whatever the pieces");
        }
        if (whole.result == GzipInflater::Result::Corrupt) {
            expect(inPieces.result != GzipInflater::Result::Ok || !inPieces.finished,
                   "corrupt data is not a finished body in pieces");
        }
        return 0;
    }
    const std::size_t piece = 1 + data[1] % 97;
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto newline = input.find('\n');
    if (newline == std::string_view::npos) {
        return 0;
    }
    const std::string boundary(input.substr(0, newline));
    const std::string_view body = input.substr(newline + 1);
    const std::string multipartType = "multipart/form-data; boundary=\"" + boundary + "\"";

    if (mode == 'm' && MultipartReader::boundaryOf(multipartType)) {
        const auto [wholeOk, whole] =
            readMultipart(*MultipartReader::boundaryOf(multipartType), body, body.size() + 1);
        const auto [piecesOk, inPieces] =
            readMultipart(*MultipartReader::boundaryOf(multipartType), body, piece);
        expect(wholeOk == piecesOk, "a body is readable or not whatever the pieces");
        expect(!wholeOk || whole.parts == inPieces.parts, "the same parts whatever the pieces");
        for (const auto& [name, value] : whole.parts) {
            expect(body.find(value) != std::string_view::npos, "a part's value is bytes of the body");
        }

        FormBody form(multipartType, body.size());
        for (std::size_t at = 0; at < body.size(); at += piece) {
            form.write(body.substr(at, piece));
        }
        form.finish();
        expect(form.readable() == wholeOk, "a form is readable exactly when its multipart body is");
        if (form.readable()) {
            const RequestParams params = form.takeParams();
            expect(params.entries() == whole.parts, "the form's values are its parts");
        }
    } else if (mode == 'u') {
        FormBody form("application/x-www-form-urlencoded", body.size());
        for (std::size_t at = 0; at < body.size(); at += piece) {
            form.write(body.substr(at, piece));
        }
        form.finish();
        const RequestParams params = form.takeParams();
        std::size_t valueBytes = 0;
        for (const auto& [name, value] : params.entries()) {
            valueBytes += name.size() + value.size();
        }
        expect(valueBytes <= body.size(), "decoding never makes a form longer");
    } else if (mode == 'f') {
        UploadBody upload(multipartType, files(), MaxFile);
        for (std::size_t at = 0; at < body.size(); at += piece) {
            upload.write(body.substr(at, piece));
            if (upload.wantsCheck()) {
                upload.checked((at / piece) % 2 == 0); // sometimes refused, as for a wrong token
            }
        }
        upload.finish();
        for (const char* name : {"email", "token", "file", "guid", "type", "timestamp"}) {
            const auto value = upload.field(name);
            expect(!value || value->size() <= UploadBody::MaxTextPart, "text parts are bounded");
        }
        if (upload.file()) {
            expect(upload.file()->size() <= MaxFile, "never more than the limit goes to disk");
            // A second file part starts a file again; the upload is then refused for the repeated part.
            expect(!upload.tooLarge() || upload.repeatedPart(), "a file over the limit is dropped");
        }
    }
    return 0;
}
