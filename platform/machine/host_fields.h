// Fields of the kernel's tables that carry escapes or names of their own:
// octal escapes, tags such as UUID=, an overlay's layer lists and the
// command line's root=. Private to the host machine. Whatever does not
// decode gives nothing, never a guess.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kv::machine::host {

// Blanks, tabs and backslashes written as a backslash and three octal
// digits ("\040"); none when a backslash starts anything else.
std::optional<std::string> unescapeOctal(const std::string& text);

// UUID=, PARTUUID=, LABEL= and PARTLABEL= as the /dev/disk/by-* link that
// names the device; any other text unchanged.
std::string tagLink(const std::string& source);

// The device the kernel was told to mount as "/" (its last root=): a path
// such as "/dev/mmcblk0p2" or a /dev/disk/by-* link, or "major:minor";
// empty when the command line names none.
std::string kernelRoot(const std::string& cmdline);

// The folders an overlay's options name as its layers (every lower layer,
// the upper layer and the work folder), decoded; false when they cannot
// be told.
bool overlayLayers(const std::string& options, std::vector<std::string>* paths);

}  // namespace kv::machine::host
