// pak: creates archives of the programs' format, lists, extracts and tests them
// through the programs' own archive reader, and copies them into .zip files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostio/files.h"
#include "hostio/text.h"
#include "tools/pak/commands.h"

namespace {

const char kUsage[] =
    "usage: pak COMMAND ...\n"
    "  pak create ARCHIVE [options] PATH[=NAME]...   build an archive\n"
    "  pak list ARCHIVE                              members, methods, flags, sizes, CRC\n"
    "  pak extract ARCHIVE NAME [-o FILE|-]          one member's content\n"
    "  pak test ARCHIVE                              read every member with the CRC check\n"
    "  pak zip ARCHIVE OUT.zip                       the same member data as a .zip file\n"
    "An existing output file is replaced only with --force.\n"
    "'pak COMMAND --help' describes each command.\n";

int run_command(const std::string& cmd, const std::vector<std::string>& args) {
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (cmd == "create") return pak::cmd_create(args);
    if (cmd == "zip") return pak::cmd_zip(args);
    if (cmd == "list") return pak::cmd_list(args);
    if (cmd == "extract") return pak::cmd_extract(args);
    if (cmd == "test") return pak::cmd_test(args);
    std::fprintf(stderr, "pak: unknown command '%s'\n%s", hostio::printable(cmd).c_str(), kUsage);
    return 2;
}

// What went to standard output through stdio (listings, verdicts, help) must have
// arrived: a closed or full standard output makes the status nonzero.
int check_standard_output(int status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout)) return status;
    const int err = errno;
    std::fprintf(stderr, "pak: standard output: %s\n",
                 !flushed && err ? std::strerror(err) : "a write failed");
    return status != 0 ? status : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed descriptor stays one that fails (no file takes its place), and a closed pipe
    // or a file-size limit fails a write, which is reported, instead of killing the process
    // with half a file written.
    if (!hostio::start_process(&argc, &argv)) return 2;
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    return check_standard_output(run_command(argv[1], args));
}
