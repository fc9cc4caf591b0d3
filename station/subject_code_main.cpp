// subject-code [--station-dir DIR] NAME: the code the station and the programs give NAME
// (the "derived-nfc" derivation under the station folder's key), for a lab that keeps its
// own sheet of names.
#include <cstdio>
#include <string>
#include <vector>

#include "hostio/files.h"
#include "station/codes.h"

int main(int argc, char** argv) {
    if (!hostio::start_process(&argc, &argv)) return 2;
    std::string out, err;
    const int status =
        station::subject_code_command(std::vector<std::string>(argv + 1, argv + argc), &out, &err);
    std::fputs(err.c_str(), stderr);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "subject-code: cannot write the code to standard output\n");
        return 1;
    }
    return status;
}
