// report RECORDS_DIR [--out DIR] [--threads N] [--language L]: a page per run, an index, the
// study page and the measures' page.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostio/files.h"
#include "hostio/text.h"
#include "report/report.h"
#include "report/text.h"

namespace {

// Prints the problem, if there is one, and then the help, both to stderr. It returns 2, the status
// for a wrong command line, so main can end with "return usage(...)". The text is used only during
// the call, so callers may pass c_str() of a temporary string.
int usage(const char* problem) {
    if (problem) std::fprintf(stderr, "report: %s\n", problem);
    std::fprintf(stderr,
                 "usage: report RECORDS_DIR [--out DIR] [--threads N] [--language L]\n"
                 "  Writes a page per run of the record folder RECORDS_DIR, an index of the\n"
                 "  runs by subject and session (index.html), each measure over the subjects\n"
                 "  (study.html) and the measures' definitions (measures.html) into DIR\n"
                 "  (default RECORDS_DIR/report), with N threads (default: one per\n"
                 "  processor), in the language L (%s; default en). A page is made\n"
                 "  again only when its run's files or the language changed; a file in DIR\n"
                 "  that is not a page report wrote is never replaced. Status 0 when every\n"
                 "  page is there, 1 when a run could not be read or a page not written, 2\n"
                 "  for a wrong command line or an output folder that cannot be made.\n",
                 report::language_list().c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // It gets the addresses of argc and argv and so may change both, which is why it runs before
    // any argument is read.
    if (!hostio::start_process(&argc, &argv)) return 2;
    std::string records, out;
    // 0 asks write_report for one thread per processor and stays so unless --threads is given.
    unsigned threads = 0;
    report::Language lang = report::Language::en;
    // Options and the folder may come in any order, and a repeated option overrides the earlier
    // one. The first wrong argument ends the run before any page is made.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            // Help that was asked for is no error, so the 2 from usage is dropped.
            usage(nullptr);
            return 0;
        }
        if (a == "--out") {
            if (i + 1 >= argc) return usage("--out needs a folder");
            // The next argument is taken as it stands, even with a leading dash, and ++i keeps the
            // loop from reading it again as an option.
            out = argv[++i];
        } else if (a == "--threads") {
            if (i + 1 >= argc) return usage("--threads needs a number");
            if (!report::read_threads(argv[++i], &threads))
                return usage("--threads needs 1 to 1024");
        } else if (a == "--language") {
            if (i + 1 >= argc)
                return usage(("--language needs one of " + report::language_list()).c_str());
            const std::string code = argv[++i];
            if (!report::parse_language(code, &lang))
                return usage(("unknown language " + hostio::printable(code) + "; one of " +
                              report::language_list())
                                 .c_str());
        } else if (!a.empty() && a[0] == '-') {
            // A folder whose name starts with a dash must therefore be given as ./-name.
            return usage(("unknown option " + hostio::printable(a)).c_str());
        } else if (records.empty()) {
            records = a;
        } else {
            return usage("one record folder only");
        }
    }
    if (records.empty()) return usage("no record folder given");
    // This waits for the end of the loop because --out may come before or after the folder it
    // defaults from.
    if (out.empty()) out = report::default_out_dir(records);

    report::ReportOutcome o;
    std::string error;
    // false means the report as a whole could not be made. A single run that fails still gives
    // true and is counted below.
    if (!report::write_report(records, out, &o, &error, threads, lang)) {
        std::fprintf(stderr, "report: %s\n", error.c_str());
        // A folder without runs is bad input; an output folder that cannot be made is a
        // platform problem.
        return o.output_failed ? 2 : 1;
    }
    // A page has one of three statuses, so the counts add up to o.pages.size(): with four runs of
    // which one changed, 1 written, 3 unchanged, 0 failed.
    size_t written = 0, unchanged = 0, failed = 0;
    for (const report::PageOutcome& p : o.pages) {
        if (p.status == report::PageStatus::written) ++written;
        if (p.status == report::PageStatus::unchanged) ++unchanged;
        if (p.status == report::PageStatus::failed) {
            ++failed;
            std::fprintf(stderr, "report: %s: no page: %s\n", p.stem.c_str(), p.error.c_str());
        }
    }
    for (const std::string& b : o.bad_runs) std::fprintf(stderr, "report: %s\n", b.c_str());
    for (const std::string& w : o.warnings)
        std::fprintf(stderr, "report: warning: %s\n", w.c_str());
    // The three pages share one error text, so it is printed once even when several of them
    // failed.
    if (o.index == report::PageStatus::failed || o.measures == report::PageStatus::failed ||
        o.study == report::PageStatus::failed)
        std::fprintf(stderr, "report: %s\n", o.index_error.c_str());
    // The summary goes to stdout and the problems to stderr, so a caller can separate them. It is
    // printed after failures too.
    std::printf(
        "%zu pages: %zu written, %zu unchanged, %zu failed; index %s/index.html, study page "
        "%s/study.html\n",
        o.pages.size(), written, unchanged, failed, out.c_str(), out.c_str());
    return o.all_ok() ? 0 : 1;
}
