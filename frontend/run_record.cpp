/*
 * Passes the front ends' record and replay requests on to hooks held in one process-wide pointer,
 * which is not owned here and must outlive its use.
 */
#include "frontend/run_record.h"

#include <cstdio>

namespace pc {

namespace {

const RecordHooks* record_hooks = nullptr;

}  // namespace

void set_record_hooks(const RecordHooks* hooks) {
    record_hooks = hooks;
}

bool open_run_record(const RunInfo& info, std::unique_ptr<RunRecord>* record, std::string* error) {
    record->reset();
    // Still success: the caller tells an untaken record by *record being empty.
    if (!info.options->record || !record_hooks || !record_hooks->open) return true;
    return record_hooks->open(info, record, error);
}

int run_replay(const Program& program, const Options& options) {
    if (!record_hooks || !record_hooks->replay) {
        std::fprintf(stderr, "%s: this program keeps no records to replay\n",
                     program.name ? program.name : "program");
        return 2;
    }
    return record_hooks->replay(options);
}

}  // namespace pc
