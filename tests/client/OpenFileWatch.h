#pragma once

// The largest file this process holds open inside one folder, found through its file descriptors
// (/proc/self/fd), so that a temporary file without a name counts too. sample() may run on any
// thread, for instance on a test server's while a download arrives.

#include <QString>

#include <atomic>
#include <string>

namespace kavira::test {

class OpenFileWatch
{
public:
    explicit OpenFileWatch(const QString& folder);

    void sample();
    qint64 largest() const { return m_largest.load(); }
    // Samples that found at least one open file in the folder.
    int hits() const { return m_hits.load(); }

private:
    std::string m_folder;
    std::atomic<qint64> m_largest{0};
    std::atomic<int> m_hits{0};
};

} // namespace kavira::test
