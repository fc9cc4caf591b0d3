// Writing the copy: the runs' files, what describes them, and the folder put in place.
#include <filesystem>
#include <mutex>
#include <random>

#include "hostio/files.h"
#include "hostio/json.h"
#include "hostio/system.h"
#include "hostio/text.h"
#include "tools/export/export.h"
#include "tools/export/names.h"
#include "tools/export/parallel.h"

namespace exporter {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxDataFile = size_t(1) << 30;  // as a replay reads them
constexpr size_t kMaxDescription = size_t(4) << 20;

std::string random_suffix() {
    std::random_device device;
    std::mt19937_64 g((uint64_t(device()) << 32) ^ device());
    const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 12; ++i) s += digits[g() % 16];
    return s;
}

// A new folder beside `out` named after it, "" when none could be made.
fs::path fresh_sibling(const fs::path& out, const char* what) {
    std::error_code ec;
    const fs::path abs = fs::absolute(out, ec).lexically_normal();
    const fs::path leaf = abs.has_filename() ? abs.filename() : abs.parent_path().filename();
    const fs::path parent =
        abs.has_filename() ? abs.parent_path() : abs.parent_path().parent_path();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path p = parent / hostio::fs_path("." + hostio::utf8_path(leaf) + "." + what +
                                                    "-" + random_suffix());
        if (fs::create_directory(p, ec)) return p;
    }
    return {};
}

bool write_new(const fs::path& path, const std::string& bytes, std::string* error) {
    hostio::OutputOptions how;
    how.sync = false;  // the record folder keeps the originals; the copy can be made again
    return hostio::write_file(hostio::utf8_path(path), bytes, how, error);
}

// One run's files into `data`: its session file (the name replaced) and its data files
// byte for byte. Only regular files are copied: a link could name any file of this host.
bool copy_run(const report::RunInfo& run, const fs::path& data, std::string* name,
              std::string* error) {
    std::string session;
    if (!exported_session(run, &session, name, error)) return false;
    for (const std::string& leaf : run_files(run)) {
        const std::string path = run.data_dir + "/" + leaf;
        const fs::path from = hostio::fs_path(path);
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(from, ec))) {
            *error = hostio::printable_path(path) + " is a link; only the run's own files go";
            return false;
        }
        std::string bytes = session;
        if (leaf != run.stem + "_session.json" &&
            !hostio::read_regular(path, kMaxDataFile, &bytes, error))
            return false;
        if (!write_new(data / from.filename(), bytes, error)) return false;
    }
    return true;
}

// The runs copied at the same time; those that fail are taken out of e->runs.
void copy_runs(Export* e, const fs::path& data) {
    std::mutex lock;
    std::vector<char> copied(e->runs.size(), 0);
    parallel_for(e->runs.size(), e->threads, [&](size_t i) {
        if (e->stop && *e->stop) return;
        const report::RunInfo& run = e->runs[i];
        std::string name, error;
        const bool ok = copy_run(run, data, &name, &error);
        const std::lock_guard<std::mutex> hold(lock);
        copied[i] = ok;
        if (!ok) {
            e->problems.push_back(error + " (the run " + run.stem + " is left out)");
            std::error_code ec;
            for (const std::string& leaf : run_files(run))
                fs::remove(data / hostio::fs_path(leaf), ec);
        } else if (!name.empty()) {
            e->names.push_back({name, run.stem});
        }
    });
    std::vector<report::RunInfo> kept;
    for (size_t i = 0; i < e->runs.size(); ++i)
        if (copied[i]) kept.push_back(std::move(e->runs[i]));
    e->runs = std::move(kept);
}

// The finished copy under OUT_DIR's name: into a missing or empty folder's place, or an
// earlier export moved aside first and removed once the new one is there.
bool put_in_place(const fs::path& staging, const fs::path& out, std::string* error) {
    std::error_code ec;
    fs::path old;
    if (fs::exists(fs::symlink_status(out, ec))) {
        if (fs::is_empty(out, ec)) {
            fs::remove(out, ec);
        } else {
            old = fresh_sibling(out, "old");
            if (old.empty() || (fs::remove(old, ec), fs::rename(out, old, ec), ec)) {
                *error = "cannot move the earlier export aside: " + ec.message();
                return false;
            }
        }
    }
    fs::rename(staging, out, ec);
    if (ec) {
        *error = "cannot put the copy in place of " +
                 hostio::printable_path(hostio::utf8_path(out)) + ": " + ec.message();
        if (!old.empty()) fs::rename(old, out, ec);
        return false;
    }
    if (!old.empty()) fs::remove_all(old, ec);
    return true;
}

}  // namespace

bool exported_session(const report::RunInfo& run, std::string* text, std::string* name,
                      std::string* error) {
    using hostio::json::Value;
    name->clear();
    *text = run.session_text;
    Value session = run.session;
    bool changed = false;
    if (run.results_line) {
        const auto r =
            redact_results_line(run.program, session.find("results_line")->text(), run.subject_id);
        if (!r) {
            *error = hostio::printable_path(run.session_path) +
                     ": the results line is not of the " + run.program +
                     "'s form, so its name cannot be told apart";
            return false;
        }
        if (r->replaced) {
            session.set("results_line", Value::string(r->line));
            *name = r->name;
            changed = true;
        }
    }
    // The programs write null for the name among the arguments; a record that holds it
    // there gets the line's placeholder, which a replay then passes.
    const Value* args = run.session.find("arguments");
    const Value* at = run.session.find("name_argument");
    const int64_t i = at && at->as_int() ? *at->as_int() : -1;
    if (args && args->is_array() && i >= 0 && size_t(i) < args->items().size()) {
        const Value& given = args->items()[size_t(i)];
        if (given.is_string() && !given.text().empty() && given.text() != run.subject_id) {
            if (name->empty()) *name = given.text();
            Value list = Value::array();
            for (size_t k = 0; k < args->items().size(); ++k)
                list.push(k == size_t(i) ? Value::string(std::string(characters(*name), 'X'))
                                         : args->items()[k]);
            session.set("arguments", list);
            changed = true;
        }
    }
    if (changed) *text = session.dump();
    return true;
}

bool write_copy(Export* e, std::string* error) {
    const fs::path staging = fresh_sibling(hostio::fs_path(e->out_dir), "export");
    std::error_code ec;
    if (staging.empty() || !fs::create_directory(staging / "data", ec)) {
        *error = "cannot make a folder beside " + hostio::printable_path(e->out_dir);
        return false;
    }
    copy_runs(e, staging / "data");
    if (e->stop && *e->stop) {
        fs::remove_all(staging, ec);
        *error = "stopped by a signal; " + hostio::printable_path(e->out_dir) + " is as it was";
        return false;
    }
    std::string existing, ignored;
    const fs::path old_description = hostio::fs_path(e->records_dir) / "dataset_description.json";
    if (fs::is_regular_file(fs::symlink_status(old_description, ec)))
        hostio::read_regular(hostio::utf8_path(old_description), kMaxDescription, &existing,
                             &ignored);
    const bool written =
        write_new(staging / "dataset_description.json",
                  export_description(e->runs, existing, &e->notes), error) &&
        write_new(staging / "participants.json", participants_json(), error) &&
        write_new(staging / "participants.csv", participants_csv(e->runs), error) &&
        put_in_place(staging, hostio::fs_path(e->out_dir), error);
    if (!written) fs::remove_all(staging, ec);
    return written;
}

}  // namespace exporter
