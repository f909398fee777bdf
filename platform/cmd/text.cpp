/*
 * Turns UTF-16 units and arbitrary bytes into valid UTF-8. Utf8FromUtf16 joins surrogate pairs and
 * replaces lone surrogates. Showable walks the bytes with Decode and replaces bad bytes and
 * control characters by U+FFFD. Both build output only through AppendUtf8, which they hand only
 * scalar values up to U+10FFFF.
 */
#include "platform/cmd/text.h"

namespace kv::cmd {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string* s, char32_t c)
{
    if (c < 0x80) {
        *s += static_cast<char>(c);
        return;
    }
    // The count of continuation bytes, with the lead byte carrying the rest. For U+00E9: tail 1,
    // lead 0xC0 | 0xE9 >> 6 = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9.
    int tail = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    static constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
    *s += static_cast<char>(kLead[tail] | c >> (6 * tail));
    while (tail--)
        *s += static_cast<char>(0x80 | (c >> (6 * tail) & 0x3F));
}

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c < 0xE000; }
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The character whose UTF-8 form begins at text[at], and its length; 0 when
// no valid sequence (overlong, a surrogate, beyond U+10FFFF) begins there.
size_t Decode(std::string_view text, size_t at, char32_t* c)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    // A continuation byte (10xxxxxx) or a byte from 0xF8 up begins nothing, so its length is 0.
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    char32_t value = lead & kLeadBits[length];
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (next & 0x3F);
    }
    // Rejects overlong forms: C0 80 decodes to 0 in two bytes, below kLeast[2] = 0x80.
    if (value < kLeast[length] || value > 0x10FFFF || IsSurrogate(value))
        return 0;
    *c = value;
    return length;
}

}  // namespace

std::string Utf8FromUtf16(const char16_t* units, size_t count)
{
    std::string s;
    for (size_t i = 0; i < count; ++i) {
        char32_t c = units[i];
        const bool high = c >= 0xD800 && c < 0xDC00;
        // A high surrogate joins only a low one right after it: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        if (high && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (IsSurrogate(c))
            c = kReplacement;
        AppendUtf8(&s, c);
    }
    return s;
}

std::string Showable(std::string_view text)
{
    std::string s;
    s.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t c = kReplacement;
        const size_t length = Decode(text, at, &c);
        AppendUtf8(&s, IsControl(c) ? kReplacement : c);
        // Decode leaves c untouched on failure, so the bad byte shows as U+FFFD and decoding
        // resumes at the very next byte.
        at += length ? length : 1;
    }
    return s;
}

}  // namespace kv::cmd
