// An unmounted volume's root, by the best means this machine offers.
#include "platform/cmd/listing.h"

namespace kv::cmd {

ListResult ListUnmounted(const Extent& extent, Listing* out)
{
    FsInfo fs;
    ListResult identified = Identify(extent, &fs);
    if (identified != ListResult::kOk)
        return identified;
    // Our own reader has the last word on FAT: a boot sector that does not
    // fit its volume is no file system, however it looked at first sight,
    // and nothing beyond the volume's end is listed by any means.
    if (fs.kind == FsKind::kFat && CheckFatBootSector(extent) == ListResult::kUnrecognized)
        return ListResult::kUnrecognized;
    Listing listing;
    if (ListThroughMount(extent, fs.kind, &listing) != ListResult::kOk) {
        listing = Listing();
        ListResult own = fs.kind == FsKind::kFat ? ListFatRoot(extent, &listing) : ListResult::kCannotList;
        if (own == ListResult::kUnrecognized)
            return own;
        if (own != ListResult::kOk)
            listing = Listing();  // the header alone: the volume is there, its root out of reach
    }
    if (listing.label.empty())
        listing.label = fs.label;
    if (!listing.hasSerial) {
        listing.hasSerial = fs.hasSerial;
        listing.serial = fs.serial;
    }
    *out = listing;
    return ListResult::kOk;
}

}  // namespace kv::cmd
