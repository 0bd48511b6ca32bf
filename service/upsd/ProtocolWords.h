// The words of one protocol line: separated by blanks, a word with blanks in
// double quotes, a quote or backslash inside quotes escaped with a backslash.
#pragma once
#include <string>
#include <vector>

namespace varnex::upsd {

// False (and *words unspecified) when a quote is left open or a line ends in a
// lone backslash.
bool SplitWords(const std::string& line, std::vector<std::string>* words);

// `text` in double quotes, its quotes and backslashes escaped.
std::string Quoted(const std::string& text);

}  // namespace varnex::upsd
