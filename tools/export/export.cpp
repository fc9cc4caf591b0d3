/*
 * Decides whether a folder may take the copy, gathers the runs to copy with a reason for each
 * entry that stays behind, and builds the texts that describe the copy. A caller asks refusal
 * first, because write_copy itself replaces a non-empty target without asking what is in it;
 * find_runs then fills the Export that write_copy works through. One column table feeds the header
 * of participants.csv, its JSON description and the column list of dataset_description.json. What
 * participants_json writes is also the mark by which a later export recognises this one as
 * replaceable.
 */
#include "tools/export/export.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "hostio/files.h"
#include "hostio/json.h"
#include "hostio/places.h"
#include "hostio/system.h"
#include "hostio/text.h"
#include "record/dataset.h"
#include "report/measure_defs.h"

namespace exporter {

namespace {

namespace fs = std::filesystem;
using hostio::json::Value;
namespace json = hostio::json;

constexpr size_t kMaxSidecar = size_t(1) << 20;

// What an export writes at its top; data/ holds the runs' files.
const char* const kTopFiles[] = {"dataset_description.json", "participants.csv",
                                 "participants.json"};

// Why the folder's other entries are not in the copy.
std::string why_left_out(const std::string& name) {
    // The result is only text for the report; nothing is kept or dropped because of it. The last
    // test matches a substring, so "linking.csv" and "old-linking-sheet" get the same reason.
    if (name == ".subject-key") return "the key that derives subject codes from names";
    if (name == "report") return "the report pages (made again from the copy with report)";
    if (name.find("linking") != std::string::npos) return "a sheet that links codes to names";
    return "not part of the dataset's layout";
}

// participants.json as an export writes it: the description of participants.csv.
bool export_sidecar(const fs::path& path) {
    std::string text, error;
    if (!hostio::read_regular(hostio::utf8_path(path), kMaxSidecar, &text, &error)) return false;
    const auto v = json::parse(text, &error);
    const Value* name = v ? v->find("name") : nullptr;
    const Value* vars = v ? v->find("variableMeasured") : nullptr;
    // Each pointer is tested before it is used, so a text that does not parse, a missing key or a
    // value of another type all give false. An empty column list is refused too.
    return name && name->is_string() && name->text() == "participants.csv" && vars &&
           vars->is_array() && !vars->items().empty();
}

// The folder holds only what an export writes, participants.csv and the participants.json
// that describes it among it (a record folder holds neither).
bool earlier_export(const fs::path& out) {
    // A true answer lets write_copy move this folder aside and delete it with everything in it, so
    // a single foreign entry is enough for false.
    std::error_code ec;
    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(out, ec)) {
        const std::string name = hostio::utf8_path(entry.path().filename());
        // The status of the entry itself, not of what a link points to: a link named data is no
        // directory here, falls through to the test of the top files and makes the answer false.
        const fs::file_status st = entry.symlink_status(ec);
        top.insert(name);
        if (name == "data" && fs::is_directory(st)) {
            // data/ may hold only regular files whose names start with "sub-"; rfind with position
            // 0 is a prefix test. A subfolder or a link in it gives false.
            for (const auto& f : fs::directory_iterator(entry.path(), ec))
                if (!fs::is_regular_file(f.symlink_status(ec)) ||
                    hostio::utf8_path(f.path().filename()).rfind("sub-", 0) != 0)
                    return false;
            continue;
        }
        if (std::find(std::begin(kTopFiles), std::end(kTopFiles), name) == std::end(kTopFiles) ||
            !fs::is_regular_file(st))
            return false;
    }
    // An empty folder fails here for want of participants.csv, which is why refusal tests for
    // emptiness before it calls this.
    return !ec && top.count("participants.csv") && top.count("participants.json") &&
           export_sidecar(out / "participants.json");
}

// One column of participants.csv as the JSON descriptions present it. An empty unit means that no
// unitText is written.
struct Column {
    const char* name;
    const char* unit;
    const char* description;
};

// The order here is the order of the header, while participants_csv writes the values of a row by
// hand in that same order. A column added, removed or moved here needs the same change there, or
// the values slip under the wrong names.
const Column kParticipantColumns[] = {
    {"subject_id", "", "the subject's code, as in the file names (sub-ID)"},
    {"sessions", "",
     "the subject's sessions (ses-LABEL in the file names); NA when the study has none"},
    {"session_labels", "", "the labels of the subject's sessions, joined by +; NA when none"},
    {"runs", "", "the subject's runs in data/"},
    {"tracker_runs", "", "of them, runs of the pursuit-tracking test (task-tracker)"},
    {"labyrinth_runs", "", "of them, runs of the labyrinth memory test (task-labyrinth)"},
    {"practice_runs", "", "of them, practice runs (acq-practice)"},
    {"completed_runs", "", "of them, runs whose test ran to its end"},
};

Value property(const Column& c) {
    Value p = Value::object();
    p.set("@type", Value::string("PropertyValue")).set("name", Value::string(c.name));
    if (*c.unit) p.set("unitText", Value::string(c.unit));
    p.set("description", Value::string(c.description));
    return p;
}

// The measures page's references: the list under its "References" heading, without the
// Markdown's emphasis.
std::vector<std::string> measure_references() {
    const std::string_view doc = report::measures_markdown();
    std::vector<std::string> out;
    // The newline in front ties the match to the start of a line, and at + 1 below steps over it,
    // so the first line read is the heading itself.
    const size_t at = doc.find("\n## References\n");
    if (at == std::string_view::npos) return out;
    size_t pos = at + 1;
    while (pos < doc.size()) {
        size_t eol = doc.find('\n', pos);
        if (eol == std::string_view::npos) eol = doc.size();
        const std::string_view line = doc.substr(pos, eol - pos);
        pos = eol + 1;
        // The next heading of this level ends the list. The References heading also starts with
        // "## ", but nothing has been collected when it is read, so it does not end the loop.
        if (line.rfind("## ", 0) == 0 && !out.empty()) break;
        if (line.rfind("- ", 0) != 0) continue;
        std::string text;
        // Drops every asterisk: "- *Title*, 1990" becomes "Title, 1990".
        for (char c : line.substr(2))
            if (c != '*') text += c;
        out.push_back(text);
    }
    return out;
}

// The study's facts from the latest run that a station started (the runs are in the order
// of their stems; a study file gives all of them at once).
void add_study_facts(const std::vector<report::RunInfo>& runs, Value* d,
                     std::vector<std::string>* notes) {
    // Points into the vector of runs, which outlives this call. Each run with a station overwrites
    // it, so the last in stem order wins.
    const report::RunInfo::Station* facts = nullptr;
    std::set<std::string> studies;
    for (const report::RunInfo& r : runs) {
        if (!r.station) continue;
        facts = &*r.station;
        studies.insert(r.station->study_sha256);
    }
    if (!facts) return;
    // Studies are told apart by the hash of their file, so ten runs from one study file count as
    // one and give no note.
    if (studies.size() > 1)
        notes->push_back("the runs come from " + std::to_string(studies.size()) +
                         " study files; dataset_description.json has the latest run's facts");
    // Each fact is set only when it is not empty; otherwise d keeps what the existing description
    // gave for that key.
    if (!facts->study_name.empty()) d->set("name", Value::string(facts->study_name));
    if (!facts->study_description.empty())
        d->set("description", Value::string(facts->study_description));
    if (!facts->study_license.empty()) d->set("license", Value::string(facts->study_license));
    if (!facts->study_authors.empty()) {
        Value list = Value::array();
        for (const std::string& a : facts->study_authors) {
            Value person = Value::object();
            person.set("@type", Value::string("Person")).set("name", Value::string(a));
            list.push(person);
        }
        d->set("author", list);
    }
}

}  // namespace

// Gives the first reason that applies. Nothing is changed on disk here, so a refused folder is
// left as it was.
std::string refusal(const Export& e) {
    std::error_code ec;
    const std::string out = hostio::printable_path(e.out_dir);
    if (!fs::is_directory(hostio::fs_path(e.records_dir), ec))
        return hostio::printable_path(e.records_dir) + " is not a folder";
    if (hostio::same_file(e.out_dir, e.records_dir))
        return out + " is the record folder itself; name a folder outside it";
    if (hostio::lies_inside(e.out_dir, e.records_dir))
        return out + " lies inside the record folder; name a folder outside it";
    if (hostio::lies_inside(e.records_dir, e.out_dir))
        return out + " holds the record folder; name a folder outside it";
    // Links are not followed: a link to a folder is refused as no folder, even if the folder
    // behind it is empty.
    const fs::file_status st = fs::symlink_status(hostio::fs_path(e.out_dir), ec);
    if (fs::exists(st)) {
        if (!fs::is_directory(st)) return out + " is not a folder (a file, a link or a device)";
        if (!fs::is_empty(hostio::fs_path(e.out_dir), ec) &&
            !earlier_export(hostio::fs_path(e.out_dir)))
            return out +
                   " is neither empty nor an earlier export (it holds other files); name a "
                   "new or empty folder";
        return "";
    }
    // Made absolute first because a bare name such as "copy" has an empty parent path; under /work
    // it becomes /work/copy with the parent /work. The parent must exist, since write_copy builds
    // its staging folder there and creates only that one level.
    fs::path parent = fs::absolute(hostio::fs_path(e.out_dir), ec).parent_path();
    if (!fs::is_directory(parent, ec))
        return out + ": the folder above it does not exist (" +
               hostio::printable_path(hostio::utf8_path(parent)) + ")";
    return "";
}

bool find_runs(Export* e, std::string* error) {
    std::vector<std::string> bad;
    if (!report::scan_records(e->records_dir, &e->runs, &bad, error)) return false;
    for (const std::string& b : bad) e->problems.push_back(b + " (the run is left out)");
    // The files that belong to the runs found, by name; whatever else lies in data/ is reported as
    // left out below.
    std::set<std::string> kept;
    for (const report::RunInfo& r : e->runs) {
        for (const std::string& f : run_files(r)) kept.insert(f);
    }
    std::error_code ec;
    // With the error code passed, a folder that cannot be opened gives an empty loop instead of an
    // exception; these listings only inform and do not change the result.
    for (const auto& entry : fs::directory_iterator(hostio::fs_path(e->records_dir), ec)) {
        const std::string name = hostio::utf8_path(entry.path().filename());
        // Both have a part in the copy: data/ is gone through file by file below, and write_copy
        // merges the description into the new one.
        if (name == "data" || name == "dataset_description.json") continue;
        const bool folder = fs::is_directory(entry.symlink_status(ec));
        e->left_out.push_back(hostio::printable(name) + (folder ? "/" : "") + ": " +
                              why_left_out(name));
    }
    for (const auto& entry : fs::directory_iterator(hostio::fs_path(e->records_dir) / "data", ec)) {
        const std::string name = hostio::utf8_path(entry.path().filename());
        if (!kept.count(name))
            e->left_out.push_back("data/" + hostio::printable(name) + ": not a file of a run");
    }
    return true;
}

std::vector<std::string> run_files(const report::RunInfo& run) {
    // The session file's name has to be formed exactly like this, as copy_run compares against it
    // to write the redacted text instead of the bytes on disk.
    std::vector<std::string> names{run.stem + "_session.json"};
    const Value* files = run.session.find("data_files");
    if (files && files->is_array())
        for (const Value& f : files->items())
            if (f.is_string()) names.push_back(f.text());
    // Only the session file is in the list when data_files is missing, is no array or holds no
    // string; the names are then derived from the stem and the kinds of data.
    if (names.size() == 1) {  // an older record that does not list them
        for (const std::string& k : run.data_kinds())
            names.push_back(run.stem + "_rec-" + k + "_data.csv");
        names.push_back(run.stem + "_input.txt");
    }
    return names;
}

std::string participants_csv(const std::vector<report::RunInfo>& runs) {
    struct Subject {
        std::set<std::string> labels;
        int runs = 0, tracker = 0, labyrinth = 0, practice = 0, completed = 0;
    };
    // The map sorts the rows by subject code, so their order does not depend on the order of the
    // runs.
    std::map<std::string, Subject> subjects;
    for (const report::RunInfo& r : runs) {
        Subject& s = subjects[r.subject_id];
        // A set, so a label shared by several runs counts once, and the labels come out sorted.
        if (!r.session_label.empty()) s.labels.insert(r.session_label);
        ++s.runs;
        ++(r.task == report::Task::tracker ? s.tracker : s.labyrinth);
        // Adds 1 or 0, as the comparison is a bool; the same goes for completed below.
        s.practice += r.acquisition == "practice";
        s.completed += r.completed;
    }
    std::string csv;
    for (const Column& c : kParticipantColumns)
        csv += (csv.empty() ? "" : ",") + std::string(c.name);
    csv += "\n";
    for (const auto& [id, s] : subjects) {
        std::string labels;
        for (const std::string& l : s.labels) labels += (labels.empty() ? "" : "+") + l;
        // For the subject S1 with three completed runs labelled a, b and a, two of them tracker
        // runs and none practice, the row is "S1,2,a+b,3,2,1,0,3". Without labels the second and
        // third fields are both NA.
        csv += id + "," + (s.labels.empty() ? "NA" : std::to_string(s.labels.size())) + "," +
               (labels.empty() ? "NA" : labels) + "," + std::to_string(s.runs) + "," +
               std::to_string(s.tracker) + "," + std::to_string(s.labyrinth) + "," +
               std::to_string(s.practice) + "," + std::to_string(s.completed) + "\n";
    }
    return csv;
}

std::string participants_json() {
    Value d = Value::object();
    d.set("@context", Value::string("https://schema.org/"));
    d.set("@type", Value::string("Dataset"));
    // export_sidecar looks for this exact name and for a filled variableMeasured; if either
    // changes here, a finished export is no longer recognised and refusal turns down exporting
    // over it.
    d.set("name", Value::string("participants.csv"));
    d.set("description", Value::string("One row per subject of the dataset: the subject's code "
                                       "and the sessions and runs it has in data/."));
    d.set("encodingFormat", Value::string("text/csv"));
    Value vars = Value::array();
    for (const Column& c : kParticipantColumns) vars.push(property(c));
    d.set("variableMeasured", vars);
    return d.dump();
}

std::string export_description(const std::vector<report::RunInfo>& runs,
                               const std::string& existing, std::vector<std::string>* notes) {
    std::string ignored;
    auto base = json::parse(record::dataset_description(existing), &ignored);
    Value d = Value::object();
    // Copied key by key, so that keys a researcher added stay and only the column list is
    // extended, with the participants' columns after those already there.
    for (const auto& [key, value] : base->members()) {
        if (key != "variableMeasured") {
            d.set(key, value);
            continue;
        }
        Value vars = value;
        for (const Column& c : kParticipantColumns) vars.push(property(c));
        d.set(key, vars);
    }
    // Runs after the loop so that the facts of the study file take precedence over the same keys
    // carried over from the existing description.
    add_study_facts(runs, &d, notes);
    Value cites = Value::array();
    for (const std::string& c : measure_references()) cites.push(Value::string(c));
    // Without references a citation already in the description stays; with them the new list takes
    // its place.
    if (!cites.items().empty()) d.set("citation", cites);
    return d.dump();
}

}  // namespace exporter
