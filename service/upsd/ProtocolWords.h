// The words of one protocol line: separated by blanks, a word with blanks in
// double quotes, a quote or backslash inside quotes escaped with a backslash.
#pragma once
#include <string>
#include <vector>

namespace varnex::upsd {

// False (and *words unspecified) when a quote is left open or a line ends in a
// lone backslash.
bool SplitWords(const std::string& line, std::vector<std::string>* words);

// `text` as one line of valid UTF-8: every control character (a line end,
// a NUL, a tab) becomes a blank, every byte that is not part of a well-formed
// UTF-8 sequence becomes U+FFFD. Device texts and descriptions go through it
// before they reach an answer or a log line.
std::string OneLineText(const std::string& text);

// OneLineText(text) in double quotes, its quotes and backslashes escaped.
std::string Quoted(const std::string& text);

}  // namespace varnex::upsd
