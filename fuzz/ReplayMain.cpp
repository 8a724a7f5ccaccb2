// The driver of the fuzz targets in an ordinary build: runs the target once on every file of the
// folders (or files) given, so that the stored inputs stay regression tests without libFuzzer.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined by the targets that set something up once (libFuzzer calls it before the first input).
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool replay(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    // A copy of exactly the file's size, as libFuzzer hands each input.
    const QByteArray content = file.readAll();
    std::vector<uint8_t> bytes(content.cbegin(), content.cend());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const QFileInfo info(QString::fromLocal8Bit(argv[i]));
        QStringList paths;
        if (info.isDir()) {
            const QDir dir(info.filePath());
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
                paths.append(dir.filePath(name));
            }
        } else {
            paths.append(info.filePath());
        }
        for (const QString& path : paths) {
            if (!replay(path)) {
                return 1;
            }
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    // No input is a broken set-up, not a pass.
    return replayed > 0 ? 0 : 1;
}
