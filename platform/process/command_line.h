// Splitting a Windows command line into arguments, as the C runtime does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv::process {

// Blanks and tabs separate arguments; double quotes group; 2n backslashes
// before a quote give n backslashes, 2n+1 give n and a literal quote;
// "" inside quotes is a literal quote; other backslashes are literal.
std::vector<std::string> SplitCommandLine(std::string_view line);

}  // namespace kv::process
