// The profile's text rules: any text reads without harm, a key that was set
// reads back as set, and the text cut into pieces of any size reads as the
// whole text does.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/profile/ini_text.h"

namespace {

using kv::profile::Edit;
using kv::profile::IniScan;

bool Same(const Edit& a, const Edit& b)
{
    return a.from == b.from && a.to == b.to && a.insert == b.insert;
}

void ComparePieces(std::string_view text, size_t piece, const char* key, size_t maxLine)
{
    IniScan whole("language", key, maxLine), pieces("language", key, maxLine);
    whole.Feed(text);
    whole.Finish();
    for (size_t at = 0; at < text.size(); at += piece)
        pieces.Feed(text.substr(at, piece));
    pieces.Finish();
    std::string a, b;
    if (whole.Value(&a) != pieces.Value(&b) || a != b)
        std::abort();
    if (!Same(whole.EditFor("1"), pieces.EditFor("1")) || !Same(whole.EditFor(nullptr), pieces.EditFor(nullptr)))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string value;
    kv::profile::FindValue(text, "language", "english", &value);
    std::string updated = kv::profile::SetValue(text, "language", "chinese", "1");
    if (!kv::profile::FindValue(updated, "language", "chinese", &value) || value != "1")
        std::abort();
    kv::profile::SetValue(text, "language", "english", nullptr);
    kv::profile::SetValue(text, "language", nullptr, nullptr);

    size_t piece = size > 0 ? 1 + data[0] % 17 : 1;
    for (size_t maxLine : {kv::profile::kMaxLineBytes, size_t{12}}) {
        ComparePieces(text, piece, "english", maxLine);
        ComparePieces(text, piece, nullptr, maxLine);
    }
    return 0;
}
