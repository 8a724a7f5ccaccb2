/*
 * Walks the process's descriptor links, keeps those that point into the folder and raises a shared
 * maximum file size, using atomics so that samples may overlap.
 */
#include "OpenFileWatch.h"

#include <QDir>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavira::test {

// The links show resolved paths, so the folder is resolved too. The final slash keeps "/tmp/a"
// from matching "/tmp/ab/file".
OpenFileWatch::OpenFileWatch(const QString& folder)
    : m_folder(QDir(folder).canonicalPath().toStdString() + "/")
{}

void OpenFileWatch::sample()
{
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (descriptors == nullptr) {
        return;
    }
    bool hit = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[4096];
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0 || std::string(target, static_cast<size_t>(length)).rfind(m_folder, 0) != 0) {
            continue;
        }
        struct stat info
        {
        };
        // stat through the descriptor's link: it reaches a deleted or unnamed file as well.
        if (::stat(link.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            hit = true;
            qint64 seen = m_largest.load();
            // A failed exchange reloads `seen`, so a larger size stored by another thread is kept.
            while (info.st_size > seen && !m_largest.compare_exchange_weak(seen, info.st_size)) {
            }
        }
    }
    ::closedir(descriptors);
    if (hit) {
        ++m_hits;
    }
}

} // namespace kavira::test
