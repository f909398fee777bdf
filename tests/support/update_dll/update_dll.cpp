// Test updater library: records its load, each call and its unload.
#include <cstdio>
#include <cstdlib>

namespace {

void Record(const char* what)
{
    const char* log = std::getenv("KAVRINO_UPDATE_LOG");
    if (!log || !*log)
        return;
    if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%s\n", what);
        std::fclose(f);
    }
}

__attribute__((constructor)) void OnLoad() { Record("loaded"); }
__attribute__((destructor)) void OnUnload() { Record("unloaded"); }

}  // namespace

extern "C" __attribute__((visibility("default"))) int NewTestFtpUpdate()
{
    Record("NewTestFtpUpdate");
    return 1;
}
