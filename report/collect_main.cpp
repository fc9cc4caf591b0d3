// collect RECORDS_DIR... [--out FILE]: one tidy table of a study.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostio/files.h"
#include "hostio/text.h"
#include "report/collect.h"
#include "report/text.h"

namespace {

// Parses the command line, checks the output paths, builds the tables in memory and only then
// writes them, so a record that cannot be read ends the program before the first write. Both
// companion paths are derived from the one name the user gives. Status 1 comes from the build
// alone. usage() returns 2 itself, so that a caller can report and leave in one statement; a null
// problem prints the help text only.
int usage(const char* problem) {
    if (problem) std::fprintf(stderr, "collect: %s\n", problem);
    std::fprintf(stderr,
                 "usage: collect RECORDS_DIR... [--out FILE] [--threads N]\n"
                 "  Writes FILE (default study.csv): one row per run of the record folders,\n"
                 "  with the results line's fields and every measure (the tracking errors in\n"
                 "  pixels and, where the station gave the screen's size and the viewing\n"
                 "  distance, in degrees of visual angle); FILE with _bins before its\n"
                 "  extension: the tracker's 10-s bins, one row per run and bin; and FILE\n"
                 "  with the extension .json: the columns of both, JSON-LD. The same records\n"
                 "  give the same bytes. Status 1 when a record cannot be read (nothing is\n"
                 "  written then), 2 for a wrong command line or an output that cannot be\n"
                 "  written.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (!hostio::start_process(&argc, &argv)) return 2;
    std::vector<std::string> dirs;
    std::string out = "study.csv";
    unsigned threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The 2 that usage() returns is dropped here: asking for help is a success.
        if (a == "--help" || a == "-h") {
            usage(nullptr);
            return 0;
        }
        if (a == "--out") {
            if (i + 1 >= argc) return usage("--out needs a file name");
            // The next argument is the value whatever it looks like: "--out -x" names a file "-x".
            out = argv[++i];
        } else if (a == "--threads") {
            if (i + 1 >= argc) return usage("--threads needs a number");
            if (!report::read_threads(argv[++i], &threads))
                return usage("--threads needs 1 to 1024");
        } else if (!a.empty() && a[0] == '-') {
            // A lone "-" ends up here too, while an empty argument counts as a folder name.
            return usage(("unknown option " + hostio::printable(a)).c_str());
        } else {
            dirs.push_back(a);
        }
    }
    if (dirs.empty()) return usage("no record folder given");
    const std::string bins = report::bins_path_for(out);
    const std::string description = report::description_path_for(out);
    // For "study.json" the description's path is the same name, and the runs table, written last,
    // would replace the description.
    if (description == out) return usage("FILE must not end in .json (its description does)");
    // Outputs are checked before the work, so that a bad path costs nothing.
    hostio::OutputOptions options;
    options.replace = true;
    for (const std::string& path : {out, bins, description}) {
        std::string error;
        if (!hostio::check_output(path, options, &error)) {
            std::fprintf(stderr, "collect: %s\n", error.c_str());
            return 2;
        }
    }
    report::StudyTables tables;
    std::string error;
    // The result is kept rather than tested at once, so that the warnings are printed before the
    // error when the build fails.
    const bool built = report::build_study_tables(dirs, out, &tables, &error, threads);
    for (const std::string& w : tables.warnings)
        std::fprintf(stderr, "collect: warning: %s\n", w.c_str());
    if (!built) {
        std::fprintf(stderr, "collect: %s\n", error.c_str());
        return 1;
    }
    // The runs table last: when it is there, its companions are too.
    for (const auto& [path, bytes] :
         {std::pair{bins, &tables.bins_csv}, std::pair{description, &tables.description_json},
          std::pair{out, &tables.runs_csv}}) {
        // The list holds pointers to the tables, which spares a copy of each. The first failure
        // returns, so a companion that cannot be written means that the runs table is not written
        // either.
        if (!hostio::write_file(path, *bytes, options, &error)) {
            std::fprintf(stderr, "collect: %s\n", error.c_str());
            return 2;
        }
    }
    std::printf("%zu runs: %s, %s, %s\n", tables.runs, out.c_str(), bins.c_str(),
                description.c_str());
    return 0;
}
