// The profile's text rules: any text reads without harm, and a key that was
// set reads back as set.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/profile/ini_text.h"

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
    return 0;
}
