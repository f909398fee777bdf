// INI text as the profile API reads and edits it, kept apart from the file
// handling so that the text rules can be seen (and tested) on their own.
#pragma once

#include <string>
#include <string_view>

namespace kv::profile {

// The value of `key` in `section` (both without regard to case), trimmed of
// surrounding blanks. The first matching section and key win.
bool FindValue(std::string_view text, std::string_view section, std::string_view key, std::string* value);

// `text` with the key set to `value`: its line replaced in place, or added
// at the end of the section, the section added at the end of the text when
// missing. A null key removes the section, a null value removes the key.
// Every other line stays as it was, byte for byte.
std::string SetValue(std::string_view text, std::string_view section, const char* key, const char* value);

}  // namespace kv::profile
