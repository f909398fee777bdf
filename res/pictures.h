/*
 * Picture data that the resource table registers as IDR_MAINFRAME and IDB_LOGO.
 */
#pragma once

namespace kv::pictures {
extern const char* const kMainIcon[];
extern const char* const kLogo[];
}  // namespace kv::pictures
