// The names of FAT directory entries: the short 8.3 name and the long name
// whose pieces precede it.
#include "platform/cmd/fat.h"
#include "platform/cmd/text.h"
#include "platform/mbr/mbr.h"

namespace kv::cmd::fat {
namespace {

// Long-name piece fields.
constexpr size_t kOrder = 0;
constexpr uint8_t kLastPiece = 0x40;
constexpr size_t kChecksum = 13;
// Where a piece's 13 UTF-16 units lie.
constexpr size_t kUnitOffsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// The checksum that the pieces of a long name carry: of the short name's 11 bytes.
uint8_t ShortNameChecksum(const uint8_t* entry)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry[i]);
    return sum;
}

}  // namespace

std::string ShortName(const uint8_t* e)
{
    auto part = [](const uint8_t* p, size_t n, bool lower) {
        std::string s(reinterpret_cast<const char*>(p), n);
        s.erase(s.find_last_not_of(' ') + 1);
        if (lower)
            for (char& c : s)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    std::string base = part(e, 8, e[kCaseFlags] & 0x08);
    if (!base.empty() && base[0] == 0x05)
        base[0] = static_cast<char>(kDeleted);
    std::string ext = part(e + 8, 3, e[kCaseFlags] & 0x10);
    return ext.empty() ? base : base + "." + ext;
}

void LongName::piece(const uint8_t* e)
{
    const unsigned order = e[kOrder] & ~kLastPiece;
    if (e[kOrder] & kLastPiece) {
        // A run begins; whatever came before it is left unfinished.
        pieces_ = order >= 1 && order <= kMaxPieces ? order : 0;
        next_ = pieces_;
        checksum_ = e[kChecksum];
    } else if (pieces_ == 0 || order != next_ || order == 0 || e[kChecksum] != checksum_) {
        pieces_ = 0;
    }
    if (pieces_ == 0)
        return;
    char16_t* units = units_ + (order - 1) * kPieceUnits;
    for (size_t offset : kUnitOffsets)
        *units++ = static_cast<char16_t>(mbr::le16(e + offset));
    --next_;
}

std::string LongName::nameFor(const uint8_t* e)
{
    const bool whole = pieces_ != 0 && next_ == 0 && ShortNameChecksum(e) == checksum_;
    const size_t capacity = whole ? pieces_ * kPieceUnits : 0;
    pieces_ = 0;
    size_t length = 0;
    while (length < capacity && units_[length] != 0x0000 && units_[length] != 0xFFFF)
        ++length;
    return Utf8FromUtf16(units_, length);
}

}  // namespace kv::cmd::fat
