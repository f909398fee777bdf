// Names as the listing shows them: valid UTF-8 without control characters,
// so that no name read from a card can break a line of the listing or forge
// one. What cannot be shown becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::cmd {

// UTF-16 as UTF-8: surrogate pairs joined, a lone surrogate replaced.
std::string Utf8FromUtf16(const char16_t* units, size_t count);

// `text` with each byte that begins no valid UTF-8 sequence, and each
// control character (C0, DEL, C1), replaced.
std::string Showable(std::string_view text);

}  // namespace kv::cmd
