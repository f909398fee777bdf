/*
 * Builds the one-line message for a tool that ended badly. A signal is named through sigdescr_np;
 * otherwise the exit code is followed by what lastSaid finds, searching the error text first and
 * then the output backwards line by line, past blank lines and the version banner.
 */
#include "platform/shell/tool_report.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace kv::shell {
namespace {

std::string_view trimmed(std::string_view line) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    return line;
}

// "mkfs.fat 4.2 (2021-01-31)": the name, a blank and a version number.
bool isBanner(std::string_view line, const std::string& tool) {
    // The digit after the space tells the banner from lines such as "mkfs.fat: ...", where the
    // character after the name is a colon.
    return line.size() > tool.size() + 1 && line.substr(0, tool.size()) == tool && line[tool.size()] == ' ' &&
           std::isdigit(static_cast<unsigned char>(line[tool.size() + 1]));
}

// The last line of `text` that says something other than the banner.
std::string lastSaid(std::string_view text, const std::string& tool) {
    while (!text.empty()) {
        const size_t cut = text.find_last_of('\n');
        const std::string_view line = trimmed(cut == std::string_view::npos ? text : text.substr(cut + 1));
        if (!line.empty() && !isBanner(line, tool)) return std::string(line);
        text = cut == std::string_view::npos ? std::string_view() : text.substr(0, cut);
    }
    return {};
}

}  // namespace

std::string toolFailure(const std::string& tool, bool bySignal, int code, const std::string& errors,
                        const std::string& output) {
    if (bySignal) {
        // sigdescr_np returns null for a number it does not describe, and the parentheses are then
        // left out.
        const char* name = ::sigdescr_np(code);
        return tool + " was stopped by signal " + std::to_string(code) + (name ? std::string(" (") + name + ")" : "") +
               ".";
    }
    std::string said = lastSaid(errors, tool);
    if (said.empty()) said = lastSaid(output, tool);
    // Code 1 with errors ending in "Device or resource busy" gives "mkfs.fat ended with code 1:
    // Device or resource busy".
    return tool + " ended with code " + std::to_string(code) + (said.empty() ? "." : ": " + said);
}

}  // namespace kv::shell
