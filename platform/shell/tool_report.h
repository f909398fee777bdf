// How a tool the shell runs ended badly, in one line for the operator.
#pragma once

#include <string>

namespace kv::shell {

// `tool` ended by signal `code` (when `bySignal`) or with exit status `code`.
// A signal is named with its description ("mkfs.fat was stopped by signal 11
// (Segmentation fault)."); an exit status comes with the last line the tool
// said that is not its version banner ("<tool> 4.2 (2021-01-31)"), looked for
// in `errors` first, then in `output`.
std::string toolFailure(const std::string& tool, bool bySignal, int code, const std::string& errors,
                        const std::string& output);

}  // namespace kv::shell
