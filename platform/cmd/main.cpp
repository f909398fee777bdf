// kavrino-cmd: the command interpreter that the card presence probe starts
// as "cmd.exe". It understands "/C dir X:\ > FILE" and nothing else: the
// redirection takes standard output only, complaints go to standard error.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cmd/listing.h"
#include "platform/cmd/time_limit.h"
#include "platform/machine/machine.h"
#include "platform/paths/paths.h"
#include "platform/paths/regular_file.h"

namespace {

constexpr char kPathNotFound[] = "The system cannot find the path specified.";
constexpr char kAccessDenied[] = "Access is denied.";
constexpr char kSyntax[] = "The syntax of the command is incorrect.";
constexpr char kNotReady[] = "The device is not ready.";

int Fail(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

// The Windows parser leaves ">" glued to its neighbours ("X:\>", ">FILE"):
// make it a token of its own.
std::vector<std::string> SplitRedirections(const std::vector<std::string>& args)
{
    std::vector<std::string> out;
    for (const std::string& arg : args) {
        size_t start = 0;
        for (size_t gt = arg.find('>'); gt != std::string::npos; gt = arg.find('>', start)) {
            if (gt > start)
                out.push_back(arg.substr(start, gt - start));
            out.push_back(">");
            start = gt + 1;
        }
        if (start < arg.size())
            out.push_back(arg.substr(start));
    }
    return out;
}

struct Command {
    std::vector<std::string> words;
    bool redirected = false;
    std::string target;
};

bool ParseCommand(const std::vector<std::string>& tokens, Command* command)
{
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] != ">") {
            command->words.push_back(tokens[i]);
            continue;
        }
        if (command->redirected || i + 1 >= tokens.size() || tokens[i + 1] == ">")
            return false;
        command->redirected = true;
        command->target = tokens[++i];
    }
    return true;
}

// Creates or empties the target and makes it standard output. The target
// is a regular file of its own: a symbolic link or a FIFO planted at its
// name is refused, never written through or waited on.
int Redirect(const std::string& target)
{
    std::string host = kv::paths::ToHostPath(target);
    int fd = kv::paths::OpenRegular(host, O_WRONLY | O_CREAT | O_NOFOLLOW);
    if (fd < 0)
        return Fail(errno == ENOENT || errno == ENOTDIR ? kPathNotFound : kAccessDenied);
    if (ftruncate(fd, 0) != 0) {
        close(fd);
        return Fail(kAccessDenied);
    }
    std::fflush(stdout);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    return 0;
}

// "X:" or "X:\" (either slash), the only places dir is asked to list.
bool DriveRoot(const std::string& arg, char* letter)
{
    bool shape = (arg.size() == 2 || (arg.size() == 3 && (arg[2] == '\\' || arg[2] == '/'))) && arg[1] == ':';
    char c = shape ? arg[0] : 0;
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    *letter = c;
    return c >= 'A' && c <= 'Z';
}

int Dir(const std::vector<std::string>& args)
{
    char letter = 0;
    if (args.size() != 1 || !DriveRoot(args[0], &letter))
        return Fail("kavrino-cmd: dir lists a drive's root only (dir X:\\)");
    kv::machine::Volume volume;
    if (!kv::machine::findVolume(letter, &volume))
        return Fail(kPathNotFound);
    if (!volume.hasMedium)
        return Fail(kNotReady);

    kv::cmd::Listing listing;
    kv::cmd::ListResult result = kv::cmd::ListResult::kUnrecognized;
    if (!volume.root.empty())
        result = kv::cmd::ListFolder(volume.root, &listing);
    else if (!volume.device.empty())
        result = kv::cmd::ListUnmounted(
            {volume.device, volume.deviceOffset, volume.length, kv::machine::mediumOf(volume)}, &listing);
    switch (result) {
    case kv::cmd::ListResult::kOk: break;
    case kv::cmd::ListResult::kNotReady: return Fail(kNotReady);
    case kv::cmd::ListResult::kUnrecognized: return Fail("The volume does not contain a recognized file system.");
    case kv::cmd::ListResult::kCannotList: return Fail("File Not Found");
    }
    std::string text = kv::cmd::FormatListing(letter, listing);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (listing.entries.empty())
        return Fail("File Not Found");
    return 0;
}

int Run(const Command& command)
{
    if (command.redirected && Redirect(command.target) != 0)
        return 1;
    const std::string& name = command.words[0];
    if (strcasecmp(name.c_str(), "dir") == 0)
        return Dir({command.words.begin() + 1, command.words.end()});
    return Fail("'" + name + "' is not recognized as an internal or external command,\n"
                "operable program or batch file.");
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || strcasecmp(args[0].c_str(), "/C") != 0)
        return Fail("kavrino-cmd: only \"/C command\" is supported");
    Command command;
    if (!ParseCommand(SplitRedirections({args.begin() + 1, args.end()}), &command))
        return Fail(kSyntax);
    if (command.words.empty())
        return command.redirected ? Fail(kSyntax) : 0;
    // The probe waits for us without a limit, and every lookup of a drive,
    // the redirection's included, may read a card: a card that stalls
    // longer than our limit counts as a drive that is not ready. The listing
    // is written only once it is whole, and nothing after the limit, so the
    // file holds all of it or nothing.
    int code = kv::cmd::RunWithin(kv::cmd::TimeLimit(), [&] { return Run(command); });
    return code >= 0 ? code : Fail(kNotReady);
}
