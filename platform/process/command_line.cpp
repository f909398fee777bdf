/*
 * Splits the line in one pass, keeping an in-quotes flag and a started flag, so an empty quoted
 * pair such as "" still yields an empty argument.
 */
#include "platform/process/command_line.h"

namespace kv::process {

std::vector<std::string> SplitCommandLine(std::string_view line)
{
    std::vector<std::string> args;
    std::string current;
    bool started = false;
    bool quoted = false;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == '\\') {
            size_t n = 0;
            while (i < line.size() && line[i] == '\\') {
                ++n;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                // Example: three backslashes and then a quote give one backslash and a literal
                // quote; four give two backslashes, and the quote then toggles quoting.
                current.append(n / 2, '\\');
                if (n % 2) {
                    current += '"';
                    ++i;
                }
            } else {
                current.append(n, '\\');
            }
            started = true;
        } else if (c == '"') {
            // Inside quotes, a doubled quote gives one literal quote and quoting stays on.
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                current += '"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            started = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (started)
                args.push_back(current);
            current.clear();
            started = false;
            ++i;
        } else {
            current += c;
            started = true;
            ++i;
        }
    }
    if (started)
        args.push_back(current);
    return args;
}

}  // namespace kv::process
