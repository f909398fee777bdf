// INI text as the profile API reads and edits it, kept apart from the file
// handling so that the text rules can be seen (and tested) on their own.
//
// The text is looked at in one pass, piece by piece, in bounded memory: a
// file of any size is never held whole. Lines end at '\n' (a "\r\n" line
// ends there too); blanks are ' ', '\t', '\r' and '\n'. A line holds a
// section header "[name]", a key "name = value", a comment (';' or '#'
// first), or anything else, which is only carried along. A line longer
// than the bound below (not counting its leading blanks) is carried along
// too and never read as a header or key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::profile {

constexpr size_t kMaxLineBytes = 64 * 1024;

// Bytes [from, to) of the text give way to `insert`.
struct Edit {
    uint64_t from = 0;
    uint64_t to = 0;
    std::string insert;
};

// What one pass finds out about one key of one section (both matched
// without regard to case; the first matching section and, in it, the first
// matching key win).
class IniScan {
public:
    // A null key looks for the section alone.
    IniScan(std::string_view section, const char* key, size_t maxLine = kMaxLineBytes);

    // Consecutive pieces of the text, of any size; then Finish at its end.
    void Feed(std::string_view piece);
    void Finish();
    // Nothing later in the text can change what was found.
    bool Done() const { return closed_ || (byKey_ && keyFound_); }

    // The key's value trimmed of surrounding blanks, when the key is there.
    bool Value(std::string* value) const;
    // The edit that sets the key to `value`: its line replaced in place, or
    // added after the section's last line that is not blank, the section
    // added at the end of the text when missing. A null value removes the
    // key, a null key the whole section. A new line ends as the line before
    // it does ('\n' when no line before it ends). Every other byte stays.
    Edit EditFor(const char* value) const;

private:
    void Line(uint64_t end, std::string_view body, bool terminated, bool tooLong);
    void Content(uint64_t end, bool terminated);
    std::string KeyLine(const char* value, bool crlf) const;

    std::string section_;
    bool byKey_;
    std::string key_;
    size_t maxLine_;

    // Where the pass stands.
    uint64_t offset_ = 0;     // bytes fed before the current piece
    uint64_t lineStart_ = 0;  // offset of the current line's first byte
    bool inBody_ = false;     // past the current line's leading blanks
    bool tooLong_ = false;    // the current line is beyond the bound
    std::string body_;        // the current line's body, when pieces split it
    char last_ = '\0';        // the last byte fed
    bool lastCrlf_ = false;   // the last line that ended did so with "\r\n"

    // What it found.
    bool sectionFound_ = false, inSection_ = false, closed_ = false;
    uint64_t header_ = 0, sectionEnd_ = 0;
    uint64_t contentEnd_ = 0;  // end of the section's last line that is not blank
    bool contentTerminated_ = true, contentCrlf_ = false;
    bool keyFound_ = false, keyTerminated_ = true, keyCrlf_ = false;
    uint64_t keyFrom_ = 0, keyTo_ = 0;
    std::string value_;
};

// The same rules over a text held in memory.
bool FindValue(std::string_view text, std::string_view section, std::string_view key, std::string* value);
std::string SetValue(std::string_view text, std::string_view section, const char* key, const char* value);

}  // namespace kv::profile
