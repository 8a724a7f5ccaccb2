#pragma once

// The vault the benchmarks measure: one folder "Bench" of entries with every text field filled to a
// typical length, written straight into the open vault in one job, as a long-used vault holds them.

#include <QString>

namespace kavira::test {

// "what i " padded with 'x' to length characters.
QString benchText(const char* what, int i, int length);

// Writes the folder and entries (title "title i xxx...", order i + 1, stamps one millisecond apart)
// encrypted with masterPassword into the signed-in user's vault; gives the folder's id. Called again,
// it adds another folder.
qint64 fillBenchVault(int entries, const QString& masterPassword);

} // namespace kavira::test
