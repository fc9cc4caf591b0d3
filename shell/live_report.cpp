// The report page at the end of a window run.
#include "shell/live_report.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "hostio/system.h"
#include "hostio/text.h"
#include "record/record.h"
#include "report/report.h"

namespace shell {

namespace {

void write_page(const std::string& records_dir, const std::string& stem,
                const std::string& front_end) {
    // Headless runs are scripted, often by the hundred: their pages are made by `report`
    // over the whole folder when wanted.
    if (front_end != "window") return;
    report::PageOutcome page;
    std::string error;
    if (!report::write_report_for_run(records_dir, stem, report::default_out_dir(records_dir),
                                      &page, &error)) {
        std::fprintf(stderr, "report: the run's page was not written: %s\n",
                     hostio::printable(error, 300).c_str());
        // The run's session file keeps it among the outputs that failed.
        const std::string file = report::page_path(report::default_out_dir(records_dir), stem);
        const std::string reason =
            error.rfind(file + ": ", 0) == 0 ? error.substr(file.size() + 2) : error;
        std::string why;
        if (!record::add_output_error(records_dir, stem,
                                      {"report", hostio::printable_path(file), reason}, &why))
            std::fprintf(stderr, "report: the session file does not say so: %s\n",
                         hostio::printable(why, 300).c_str());
        return;
    }
    // The whole path, for the operator to open from wherever they are.
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(hostio::fs_path(page.path), ec);
    std::fprintf(
        stderr, "report: %s\n",
        hostio::printable_path(ec ? page.path : hostio::utf8_path(whole.lexically_normal()))
            .c_str());
}

}  // namespace

void report_window_runs() {
    record::set_record_closed(write_page);
}

}  // namespace shell
