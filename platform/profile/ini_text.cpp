/*
 * Scans INI text as a stream of pieces, one line at a time. It records the byte offsets of the
 * wanted section's header, its end, its last content line and the wanted key's line. Those offsets
 * then become one Edit that replaces a single range with new text. Feed cuts the lines, Line
 * classifies each one, and Finish closes a final unterminated line and an open section. EditFor
 * and Value are read after Finish.
 */
#include "platform/profile/ini_text.h"

#include <strings.h>

#include <cstring>

namespace kv::profile {
namespace {

enum class Kind { kOther, kSection, kKey };

struct Parsed {
    Kind kind = Kind::kOther;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view s)
{
    const char* blanks = " \t\r\n";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

bool SameName(std::string_view a, std::string_view b)
{
    // Names match ignoring ASCII case; names of different lengths never match.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// `body`: a line from its first character that is not blank, without '\n'.
Parsed Classify(std::string_view body)
{
    Parsed line;
    body = Trim(body);
    if (body.empty() || body[0] == ';' || body[0] == '#')
        return line;
    if (body[0] == '[') {
        // Text after the closing bracket is ignored; a '[' with no ']' is not a header.
        size_t close = body.find(']');
        if (close != std::string_view::npos) {
            line.kind = Kind::kSection;
            line.name = Trim(body.substr(1, close - 1));
        }
        return line;
    }
    size_t eq = body.find('=');
    // A line like "=x", whose name is empty, is not a key.
    if (eq != std::string_view::npos && !Trim(body.substr(0, eq)).empty()) {
        line.kind = Kind::kKey;
        line.name = Trim(body.substr(0, eq));
        line.value = Trim(body.substr(eq + 1));
    }
    return line;  // anything else is malformed and only carried along
}

std::string Eol(bool crlf)
{
    return crlf ? "\r\n" : "\n";
}

}  // namespace

// A null key selects section mode: the scan marks the whole section so that EditFor can remove it.
IniScan::IniScan(std::string_view section, const char* key, size_t maxLine)
    : section_(section), byKey_(key != nullptr), key_(key ? key : ""), maxLine_(maxLine)
{
}

void IniScan::Feed(std::string_view piece)
{
    const char* data = piece.data();
    const size_t n = piece.size();
    size_t i = 0;
    while (i < n && !Done()) {
        if (!inBody_) {
            // Blank lines count only for how the last of them ended.
            size_t newline = std::string_view::npos;
            for (; i < n && IsBlank(data[i]); ++i) {
                if (data[i] == '\n')
                    newline = i;
            }
            if (newline != std::string_view::npos) {
                // A newline at the start of a piece looks back at the previous piece's last byte,
                // so a CR and LF split across two pieces still count as CRLF.
                lastCrlf_ = (newline > 0 ? data[newline - 1] : last_) == '\r';
                lineStart_ = offset_ + newline + 1;
            }
            if (i == n)
                break;
            inBody_ = true;
        }
        const void* nl = std::memchr(data + i, '\n', n - i);
        size_t stop = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data) : n;
        std::string_view part = piece.substr(i, stop - i);
        // A line longer than maxLine_ stops being buffered; it still ends the section's content
        // but is never parsed.
        if (!tooLong_ && body_.size() + part.size() > maxLine_) {
            tooLong_ = true;
            body_.clear();
        }
        if (nl == nullptr) {
            if (!tooLong_)
                body_.append(part);
            break;
        }
        std::string_view body;
        if (!tooLong_)
            body = body_.empty() ? part : std::string_view(body_.append(part));
        lastCrlf_ = (stop > 0 ? data[stop - 1] : last_) == '\r';
        Line(offset_ + stop + 1, body, true, tooLong_);
        body_.clear();
        tooLong_ = inBody_ = false;
        lineStart_ = offset_ + stop + 1;
        i = stop + 1;
    }
    if (n > 0)
        last_ = data[n - 1];
    offset_ += n;
}

void IniScan::Finish()
{
    if (Done())
        return;
    if (inBody_)
        Line(offset_, body_, false, tooLong_);
    inBody_ = false;
    // A section still open at the end of the text ends there.
    if (inSection_) {
        inSection_ = false;
        sectionEnd_ = offset_;
    }
}

// A line that is not blank, ending at `end`.
void IniScan::Line(uint64_t end, std::string_view body, bool terminated, bool tooLong)
{
    if (tooLong) {
        if (inSection_)
            Content(end, terminated);
        return;
    }
    // body is never empty here, because Feed starts a body only at a character that is not blank.
    if (!inSection_ && body[0] != '[')
        return;  // outside the section only a header can matter
    Parsed line = Classify(body);
    if (line.kind == Kind::kSection) {
        // A header inside the section ends it at the start of that header's own line.
        if (inSection_) {
            inSection_ = false;
            closed_ = true;
            sectionEnd_ = lineStart_;
        } else if (SameName(line.name, section_)) {
            sectionFound_ = inSection_ = true;
            header_ = lineStart_;
            Content(end, terminated);
        }
        return;
    }
    // Only the first matching key counts; its line range, line ending and value are kept for
    // EditFor.
    if (line.kind == Kind::kKey && byKey_ && !keyFound_ && SameName(line.name, key_)) {
        keyFound_ = true;
        keyFrom_ = lineStart_;
        keyTo_ = end;
        keyTerminated_ = terminated;
        keyCrlf_ = lastCrlf_;
        value_ = line.value;
    }
    Content(end, terminated);
}

void IniScan::Content(uint64_t end, bool terminated)
{
    contentEnd_ = end;
    contentTerminated_ = terminated;
    contentCrlf_ = lastCrlf_;
}

bool IniScan::Value(std::string* value) const
{
    if (keyFound_)
        *value = value_;
    return keyFound_;
}

std::string IniScan::KeyLine(const char* value, bool crlf) const
{
    return key_ + "=" + value + Eol(crlf);
}

Edit IniScan::EditFor(const char* value) const
{
    Edit edit;  // empty: nothing changes
    if (!sectionFound_) {
        if (!byKey_ || value == nullptr)
            return edit;
        // With no section, one is appended after a blank line, using the text's last line ending.
        // For example, "a" becomes "a\n\n[s]\nk=v\n".
        edit.from = edit.to = offset_;
        if (offset_ > 0 && last_ != '\n')
            edit.insert += Eol(lastCrlf_);
        if (offset_ > 0)
            edit.insert += Eol(lastCrlf_);
        edit.insert += "[" + section_ + "]" + Eol(lastCrlf_) + KeyLine(value, lastCrlf_);
    } else if (!byKey_) {
        // Section mode deletes from the start of the header's line to the section's end, header
        // included.
        edit.from = header_;
        edit.to = sectionEnd_;
    } else if (keyFound_) {
        edit.from = keyFrom_;
        edit.to = keyTo_;
        if (value != nullptr) {
            // The key's line is replaced with key_ as given, keeping that line's own line ending.
            edit.insert = KeyLine(value, keyCrlf_);
            if (!keyTerminated_)  // the text ended without a newline, and still does
                edit.insert.resize(edit.insert.size() - Eol(keyCrlf_).size());
        }
    } else if (value != nullptr) {
        // A new key goes right after the section's last content line, or after its header when the
        // section is empty, adding the missing newline first.
        edit.from = edit.to = contentEnd_;
        if (!contentTerminated_)
            edit.insert = Eol(contentCrlf_);
        edit.insert += KeyLine(value, contentCrlf_);
    }
    return edit;
}

bool FindValue(std::string_view text, std::string_view section, std::string_view key, std::string* value)
{
    IniScan scan(section, std::string(key).c_str());
    scan.Feed(text);
    scan.Finish();
    return scan.Value(value);
}

std::string SetValue(std::string_view text, std::string_view section, const char* key, const char* value)
{
    IniScan scan(section, key);
    scan.Feed(text);
    scan.Finish();
    Edit edit = scan.EditFor(value);
    // The bytes from edit.from to edit.to are replaced by insert; an empty Edit leaves the text
    // unchanged.
    std::string out(text.substr(0, edit.from));
    out += edit.insert;
    out += text.substr(edit.to);
    return out;
}

}  // namespace kv::profile
