#pragma once

#include <string>
#include <vector>

namespace kavira {

// The program's arguments after its name, in order, as UTF-8. An argument that is not valid
// UTF-16 (a lone surrogate) becomes an empty text; a command line that cannot be split gives none.
std::vector<std::string> commandLineArguments();

// UTF-8 of a zero-terminated UTF-16 text; empty when the text is not valid UTF-16.
std::string utf8FromUtf16(const wchar_t* text);

} // namespace kavira
