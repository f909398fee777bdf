// A command that cannot hold its caller longer than a time limit, however
// long a card stalls in a read. Private to platform/cmd.
#pragma once

#include <functional>

namespace kv::cmd {

// The limit in seconds: KAVRINO_CMD_TIMEOUT (a positive number of seconds,
// fractions allowed; tests shorten it), else 30.
double TimeLimit();

// Runs `command` in a child process and returns its exit code. What the
// child writes to the standard output and error it was given is passed on
// once it has ended; its standard output only then, so that nothing half
// written reaches it. A child that has not ended within `seconds` (a device
// can hold a read beyond any signal) is killed, and left behind without
// being waited for: it writes nothing more. Then, and for a child that ends
// by a signal, its standard error so far is passed on and -1 returned.
int RunWithin(double seconds, const std::function<int()>& command);

}  // namespace kv::cmd
