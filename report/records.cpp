/*
 * Turns a run's session file and CSV tables into checked structs, refusing a run whose name,
 * session and tables disagree. scan_records lists the data/ folder and passes each session path to
 * read_run_info, which fills a RunInfo from the file name first and the JSON after it. That
 * RunInfo then goes to read_tracker_record or read_labyrinth_record, which rely on its stem,
 * folder and completed flag to find and read the tables. The results-line parsers stand apart and
 * work on plain text. Failures come back as false with one message naming the file or line; what
 * the output struct holds then is incomplete.
 */
#include "report/records.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include "hostio/files.h"
#include "hostio/system.h"
#include "hostio/text.h"
#include "report/text.h"

namespace fs = std::filesystem;

namespace report {

namespace {

// Upper limit of 1,048,576 bytes (1 MiB) that read_run_info gives to the read of a session file.
constexpr size_t kMaxSessionBytes = size_t(1) << 20;

using hostio::json::Value;

// Typed look-ups of an object's members: nothing when absent, null or of another type.
std::optional<std::string> get_string(const Value& o, std::string_view key) {
    const Value* v = o.find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->text();
}

std::optional<double> get_number(const Value& o, std::string_view key) {
    const Value* v = o.find(key);
    return v ? v->as_double() : std::nullopt;
}

std::optional<bool> get_bool(const Value& o, std::string_view key) {
    const Value* v = o.find(key);
    if (!v || !v->is_bool()) return std::nullopt;
    return v->as_bool();
}

// Returns false in every case, so a caller can store the message and leave in one statement. A
// null error pointer is allowed and drops the message.
bool fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// Compares against ASCII ranges, so the locale has no say in it. Empty text is refused, which is
// what makes a bare "sub-" or "run-" in a file name an error.
bool alnum(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Wraps each character in a view of length one to reuse alnum; empty text is refused here too.
bool alnum_or_underscore(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!(c == '_' || alnum(std::string_view(&c, 1)))) return false;
    return true;
}

struct StemParts {
    std::string subject, session, task, acquisition, run;
};

// sub-ID[_ses-LABEL]_task-TASK[_acq-LABEL]_run-STAMP into its values ("" for a label the
// stem does not have).
bool split_stem(std::string_view stem, StemParts* out) {
    *out = StemParts{};
    const auto parts = split(stem, '_');
    size_t i = 0;
    // Consumes the next part only if it starts with the key, so i stays put when a label is
    // missing and the following call looks at the same part. Optional covers only a missing label:
    // a part such as "ses-" with nothing after it still fails, because alnum refuses the empty
    // value.
    auto take = [&](std::string_view key, std::string* value, bool optional) {
        if (i < parts.size() && starts_with(parts[i], key)) {
            *value = std::string(parts[i++].substr(key.size()));
            return alnum(*value);
        }
        return optional;
    };
    // The calls run from left to right and stop at the first failure, which fixes the order of the
    // labels. For "sub-01_task-tracker_run-5", "ses-" does not match part 1, so "task-" takes it,
    // and "acq-" likewise leaves part 2 to "run-". The last test refuses anything after the run
    // part.
    return take("sub-", &out->subject, false) && take("ses-", &out->session, true) &&
           take("task-", &out->task, false) && take("acq-", &out->acquisition, true) &&
           take("run-", &out->run, false) && i == parts.size();
}

// A whole number of a sensible size (a count, a level, a room's row).
std::optional<int> whole(const Value* v) {
    const auto d = v ? v->as_double() : std::nullopt;
    // NaN fails the floor comparison because it is unequal to itself, and infinity fails the size
    // test. The bound of 1e9 keeps the cast below within a 32-bit int. So 3.0 gives 3, while 2.5
    // and 2e9 give nothing.
    if (!d || *d != std::floor(*d) || std::fabs(*d) > 1e9) return std::nullopt;
    return int(*d);
}

std::optional<int> get_int(const Value& o, std::string_view key) {
    return whole(o.find(key));
}

// A room is an array of exactly two whole numbers, row first; if either one is not whole, the pair
// as a whole is nothing.
std::optional<std::pair<int, int>> get_room(const Value& o, std::string_view key) {
    const Value* v = o.find(key);
    if (!v || !v->is_array() || v->items().size() != 2) return std::nullopt;
    const auto r = whole(&v->items()[0]), c = whole(&v->items()[1]);
    if (!r || !c) return std::nullopt;
    return std::make_pair(*r, *c);
}

// The kinds of value the session's keys hold (docs/records.md); null is always allowed.
enum class Kind { string, whole, number, boolean, room };

struct KeyKind {
    const char* key;
    Kind kind;
};

// Drives the kind check in check_session. A key missing from this table is not checked there, so a
// new key that read_run_info takes should be added here, or a wrong kind would read as absent.
constexpr KeyKind kSessionKeys[] = {
    {"program", Kind::string},       {"version", Kind::string},
    {"front_end", Kind::string},     {"subject_id", Kind::string},
    {"task", Kind::string},          {"run", Kind::string},
    {"stem", Kind::string},          {"dos_start_time", Kind::string},
    {"results_line", Kind::string},  {"end", Kind::string},
    {"message", Kind::string},       {"level", Kind::whole},
    {"mode", Kind::whole},           {"size", Kind::whole},
    {"exit_status", Kind::whole},    {"walk_start_s", Kind::number},
    {"completed", Kind::boolean},    {"record_complete", Kind::boolean},
    {"entrance", Kind::room},        {"exit", Kind::room},
    {"session_label", Kind::string}, {"acquisition", Kind::string},
};

// The wording completes the messages "is VALUE, not …" of check_session and take_station.
const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::string:
            return "a string";
        case Kind::whole:
            return "a whole number";
        case Kind::number:
            return "a number";
        case Kind::boolean:
            return "true or false";
        case Kind::room:
            return "[row, col]";
    }
    return "";
}

// Uses the same whole() as get_int and get_room, so a level, mode or room accepted here is also
// one that those look-ups can return.
bool of_kind(const Value& v, Kind kind) {
    switch (kind) {
        case Kind::string:
            return v.is_string();
        case Kind::whole:
            return whole(&v).has_value();
        case Kind::number:
            return v.is_number();
        case Kind::boolean:
            return v.is_bool();
        case Kind::room:
            return v.is_array() && v.items().size() == 2 && whole(&v.items()[0]) &&
                   whole(&v.items()[1]);
    }
    return false;
}

// A value as a message shows it: short, printable.
std::string shown_value(const Value& v, size_t limit = 60) {
    // Strings are put in quotes, so the text "3" can be told from the number 3 in a message. Other
    // values are shown as their JSON, without line ends at its end.
    std::string text = v.is_string() ? "\"" + v.text() + "\"" : v.dump();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return hostio::printable(text, limit);
}

// Builds messages of the form: FILE: key "level" is "3", not a whole number.
bool wrong_key(std::string* error, const std::string& shown, const std::string& key,
               const std::string& what) {
    return fail(error, shown + ": key \"" + key + "\" " + what);
}

// The data files a session names: file names of its own run.
bool check_data_files(const Value& s, const std::string& stem, const std::string& shown,
                      std::string* error) {
    // This only checks the list. The tables themselves are read from the paths that
    // RunInfo::data_path builds, not from these names.
    const Value* files = s.find("data_files");
    if (!files || files->is_null()) return true;
    if (!files->is_array())
        return wrong_key(error, shown, "data_files",
                         "is " + shown_value(*files) + ", not a list of file names");
    if (files->items().empty())
        return wrong_key(error, shown, "data_files", "is empty (a run has data files)");
    for (const Value& f : files->items()) {
        if (!f.is_string())
            return wrong_key(error, shown, "data_files",
                             "holds " + shown_value(f) + ", not a file name");
        const std::string& name = f.text();
        // The underscore after the stem matters: without it, a file of run-50 would pass as one of
        // run-5. Refusing both kinds of slash keeps each entry a plain file name.
        if (!starts_with(name, stem + "_") || name.find('/') != std::string::npos ||
            name.find('\\') != std::string::npos)
            return wrong_key(error, shown, "data_files",
                             "names " + shown_value(f, 200) + ", not a file of the run " + stem);
    }
    return true;
}

// The outputs that failed after the start: [{"output": "wav", "file": …, "reason": …}, …].
bool take_output_errors(const Value& s, const std::string& shown, RunInfo* run,
                        std::string* error) {
    const Value* list = s.find("output_errors");
    if (!list || list->is_null()) return true;
    if (!list->is_array())
        return wrong_key(error, shown, "output_errors",
                         "is " + shown_value(*list) + ", not a list of failed outputs");
    // Created before the loop, so an empty list in the session gives a present but empty list.
    // That stays distinct from a session without the key, where the field remains unset.
    run->output_errors.emplace();
    for (const Value& e : list->items()) {
        // Only an object is searched for "output"; any other entry leaves the pointer null and is
        // refused by the next test.
        const Value* output = e.is_object() ? e.find("output") : nullptr;
        if (!output || !output->is_string() || !alnum_or_underscore(output->text()))
            return wrong_key(error, shown, "output_errors",
                             "holds " + shown_value(e) + ", not {\"output\": NAME, …}");
        RunInfo::OutputError oe;
        oe.output = output->text();
        // The file and the reason are optional: absent or of another type, they become empty text
        // and the entry is still kept.
        oe.file = get_string(e, "file").value_or("");
        oe.reason = get_string(e, "reason").value_or("");
        run->output_errors->push_back(oe);
    }
    return true;
}

// The labels of the stem and the session's keys for them agree (older records have none).
bool check_labels(const Value& s, const RunInfo& run, const std::string& shown,
                  std::string* error) {
    const std::pair<const char*, const std::string*> labels[] = {
        {"session_label", &run.session_label}, {"acquisition", &run.acquisition}};
    for (const auto& [key, in_stem] : labels) {
        const Value* v = s.find(key);
        // An absent or null key counts as the empty label, the same value split_stem gives for a
        // label the stem lacks. The comparison therefore works both ways: a label found only in
        // the session is refused just as one found only in the name.
        const std::string said = v && v->is_string() ? v->text() : "";
        if (said != *in_stem)
            return wrong_key(error, shown, key,
                             "is " + (v ? shown_value(*v) : std::string("absent")) +
                                 ", but the file name says \"" + *in_stem + "\"");
    }
    return true;
}

// What the operator's station said of the run: {"name": …, "study_sha256": …, "test": N,
// "screen_width_mm": …}; absent for runs started by hand.
bool take_station(const Value& s, const std::string& shown, RunInfo* run, std::string* error) {
    const Value* st = s.find("station");
    if (!st || st->is_null()) return true;
    if (!st->is_object())
        return wrong_key(error, shown, "station", "is " + shown_value(*st) + ", not an object");
    static const KeyKind kStationKeys[] = {
        {"name", Kind::string},
        {"study_file", Kind::string},
        {"study_sha256", Kind::string},
        {"study", Kind::string},
        {"study_name", Kind::string},
        {"study_description", Kind::string},
        {"study_license", Kind::string},
        {"test", Kind::whole},
        {"screen_width_mm", Kind::number},
        {"screen_height_mm", Kind::number},
        {"viewing_distance_mm", Kind::number},
        {"choice_after", Kind::string},
    };
    // Runs before anything is taken, so that for these keys an empty look-up further down can only
    // mean absent or null, not a wrong kind.
    for (const KeyKind& k : kStationKeys) {
        const Value* v = st->find(k.key);
        if (v && !v->is_null() && !of_kind(*v, k.kind))
            return wrong_key(error, shown, std::string("station.") + k.key,
                             "is " + shown_value(*v) + ", not " + kind_name(k.kind));
    }
    RunInfo::Station f;
    f.name = get_string(*st, "name").value_or("");
    f.study_file = get_string(*st, "study_file").value_or("");
    f.study_sha256 = get_string(*st, "study_sha256").value_or("");
    f.study_name = get_string(*st, "study_name").value_or("");
    f.study_description = get_string(*st, "study_description").value_or("");
    f.study_license = get_string(*st, "study_license").value_or("");
    // The authors are not in the table above: a value that is no list is passed over, and entries
    // that are not strings are skipped without an error.
    if (const Value* a = st->find("study_authors"); a && a->is_array())
        for (const Value& i : a->items())
            if (i.is_string()) f.study_authors.push_back(i.text());
    f.test = get_int(*st, "test");
    // A size of 0 or less is no size: the degrees are unknown then.
    auto mm = [&](const char* key) {
        const auto v = get_number(*st, key);
        return v && *v > 0 ? v : std::nullopt;
    };
    f.screen_width_mm = mm("screen_width_mm");
    f.screen_height_mm = mm("screen_height_mm");
    f.viewing_distance_mm = mm("viewing_distance_mm");
    run->station = f;
    return true;
}

// Every key of a known kind holds that kind, and "completed" agrees with "end".
bool check_session(const Value& s, const RunInfo& run, const std::string& shown,
                   std::string* error) {
    // Absent and null keys pass. Each key that must be present is demanded elsewhere, as
    // "completed" is by read_run_info and the labels by check_labels.
    for (const KeyKind& k : kSessionKeys) {
        const Value* v = s.find(k.key);
        if (v && !v->is_null() && !of_kind(*v, k.kind))
            return wrong_key(error, shown, k.key,
                             "is " + shown_value(*v) + ", not " + kind_name(k.kind));
    }
    const Value* end = s.find("end");
    if (end && end->is_string()) {
        // Needs run.completed to be set already. With no "end" text there is nothing to compare;
        // with completed false, every text other than "completed" is accepted.
        if (run.completed && end->text() != "completed")
            return wrong_key(error, shown, "completed",
                             "is true, but \"end\" is " + shown_value(*end));
        if (!run.completed && end->text() == "completed")
            return wrong_key(error, shown, "completed", "is false, but \"end\" is \"completed\"");
    }
    return check_labels(s, run, shown, error) && check_data_files(s, run.stem, shown, error);
}

// read_tracker_record reads pass, time_s, on_target, credited and in_transition from this table as
// numbers, so their types here and the checks there must change together.
const CsvSchema kSamples = {
    {"pass", FieldType::number},          {"time_s", FieldType::number},
    {"system_ticks", FieldType::present}, {"test_time_s", FieldType::number},
    {"path_t", FieldType::number},        {"target_x_px", FieldType::number},
    {"target_y_px", FieldType::number},   {"cursor_x_px", FieldType::number},
    {"cursor_y_px", FieldType::number},   {"cursor2_x_px", FieldType::present},
    {"cursor2_y_px", FieldType::number},  {"distance_px", FieldType::present},
    {"on_target", FieldType::number},     {"credited", FieldType::number},
    {"in_transition", FieldType::number}, {"frq_div", FieldType::present},
    {"incr", FieldType::present},
};

// Of these columns, read_tracker_record checks onset_s further: its values may not go back in
// time.
const CsvSchema kEvents = {
    {"onset_s", FieldType::number},
    {"duration_s", FieldType::number},
    {"pass", FieldType::number},
    {"event", FieldType::text},
    {"value", FieldType::text},
    {"path_t", FieldType::number},
    {"period_x", FieldType::number},
    {"period_y", FieldType::number},
    {"amplitude_x_px", FieldType::number},
    {"amplitude_y_px", FieldType::number},
    {"crit_rad_px", FieldType::number},
    {"from_x_px", FieldType::number},
    {"from_y_px", FieldType::number},
    {"to_x_px", FieldType::number},
    {"to_y_px", FieldType::number},
    {"frames", FieldType::number},
    {"effect", FieldType::text},
    {"new_value", FieldType::text},
};

// The four room columns must also hold whole numbers without NA, and time_s may not go back;
// read_labyrinth_record checks both after the read.
const CsvSchema kMoves = {
    {"step", FieldType::number},       {"time_s", FieldType::number},
    {"key", FieldType::text},          {"row_before", FieldType::number},
    {"col_before", FieldType::number}, {"row_after", FieldType::number},
    {"col_after", FieldType::number},  {"outcome", FieldType::text},
    {"sound", FieldType::text},        {"sound_s", FieldType::number},
    {"visits", FieldType::number},
};

// The numeric columns are held to whole numbers without NA by read_labyrinth_record; the wall
// columns stay text.
const CsvSchema kRecall = {
    {"row", FieldType::number},          {"col", FieldType::number},
    {"visited", FieldType::number},      {"true_walls", FieldType::text},
    {"drawn_walls", FieldType::text},    {"omitted_walls", FieldType::text},
    {"invented_walls", FieldType::text}, {"counted_wrong", FieldType::number},
};

const CsvSchema kEdits = {
    {"edit", FieldType::number},        {"time_s", FieldType::number},
    {"input", FieldType::text},         {"cursor_x_px", FieldType::number},
    {"cursor_y_px", FieldType::number}, {"row", FieldType::number},
    {"col", FieldType::number},         {"side", FieldType::text},
    {"change", FieldType::text},
};

// Values of a column that must hold whole numbers (NA where allowed).
bool check_whole(const CsvTable& t, const char* column, bool na_allowed, const std::string& path,
                 std::string* error) {
    const auto& v = t.num(column);
    for (size_t i = 0; i < v.size(); ++i) {
        // NA is dealt with before the floor test so that it gets its own message or, where
        // allowed, passes. Every call in this file passes false for na_allowed.
        if (is_na(v[i])) {
            if (na_allowed) continue;
            return fail(error, hostio::printable(path, 200) + ":" + std::to_string(i + 2) +
                                   ": column '" + column + "' is NA");
        }
        if (v[i] != std::floor(v[i]))
            return fail(error, hostio::printable(path, 200) + ":" + std::to_string(i + 2) +
                                   ": column '" + column + "' is not a whole number");
    }
    return true;
}

bool check_increasing(const CsvTable& t, const char* column, const std::string& path,
                      std::string* error) {
    const auto& v = t.num(column);
    // Starts at the second row, so a table of one row or none passes. Equal values are fine. The
    // comparison is negated on purpose: a NaN on either side makes it false and so counts as a
    // failure, which a plain "less than" would let through.
    for (size_t i = 1; i < v.size(); ++i)
        if (!(v[i] >= v[i - 1]))
            return fail(error, hostio::printable(path, 200) + ":" + std::to_string(i + 2) +
                                   ": column '" + column + "' goes back in time");
    return true;
}

// Files named as a run's files whose run has no session file: left over, or copied without
// it. They are named, and read by nothing.
void warn_orphans(const std::string& data_dir, const std::vector<std::string>& sessions,
                  std::vector<std::string> others, std::vector<std::string>* warnings) {
    std::set<std::string> stems;
    for (const std::string& path : sessions) {
        const std::string leaf = hostio::utf8_path(hostio::fs_path(path).filename());
        // Cuts the suffix off by length, without testing for it, so every path in sessions must
        // end in _session.json; scan_records collects only such paths. A session that later proves
        // unreadable still counts here, and its data files are not reported as orphans.
        stems.insert(leaf.substr(0, leaf.size() - std::strlen("_session.json")));
    }
    // The list is taken by value so that it can be sorted here, which gives the warnings the same
    // order whatever order the folder was listed in.
    std::sort(others.begin(), others.end());
    for (const std::string& leaf : others) {
        // The stem ends with its run- part (ses- and acq- may come before it).
        std::string stem = leaf;
        for (std::string_view part : split(leaf, '_'))
            if (starts_with(part, "run-")) {
                // The parts must be views into leaf, since the pointer difference gives the offset
                // of the part. In "sub-01_task-tracker_run-5_rec-events_data.csv" the run part
                // starts at 20 and has 5 characters, so the stem is the first 25. With no run
                // part, the whole name stays as the stem.
                stem = leaf.substr(0, size_t(part.data() - leaf.data()) + part.size());
                break;
            }
        if (!stems.count(stem))
            warnings->push_back(hostio::printable(data_dir + "/" + leaf, 200) +
                                ": belongs to no run (no " + hostio::printable(stem, 100) +
                                "_session.json); not read");
    }
}

}  // namespace

const char* task_name(Task task) {
    return task == Task::tracker ? "tracker" : "labyrinth";
}

// These words are part of the data files' names and must match the ones that the two record
// readers pass to data_path.
std::vector<std::string> RunInfo::data_kinds() const {
    if (task == Task::tracker) return {"samples", "events"};
    return {"moves", "recall", "edits"};
}

// Only builds the name and does not look whether the file exists. Stem "sub-01_task-tracker_run-5"
// with kind "events" gives "sub-01_task-tracker_run-5_rec-events_data.csv" in data_dir.
std::string RunInfo::data_path(const std::string& kind) const {
    return data_dir + "/" + stem + "_rec-" + kind + "_data.csv";
}

// The session file comes first, then the tables in the order of data_kinds.
std::vector<std::string> RunInfo::input_paths() const {
    std::vector<std::string> paths{session_path};
    for (const std::string& k : data_kinds()) paths.push_back(data_path(k));
    return paths;
}

// Works from the cheapest evidence on: the file name, then the JSON, then whether the two agree,
// and only then the remaining fields. The struct is reset at the start and filled on the way, so
// after a false return it may hold some fields and must not be used as a run.
bool read_run_info(const std::string& session_path, RunInfo* run, std::string* error) {
    *run = RunInfo{};
    const std::string shown = hostio::printable(session_path, 200);
    const fs::path p = hostio::fs_path(session_path);
    const std::string leaf = hostio::utf8_path(p.filename());
    if (!ends_with(leaf, "_session.json"))
        return fail(error, shown + ": not a session file (…_session.json)");
    run->stem = leaf.substr(0, leaf.size() - std::strlen("_session.json"));
    StemParts stem_parts;
    if (!split_stem(run->stem, &stem_parts))
        return fail(error, shown +
                               ": the name is not "
                               "sub-ID[_ses-LABEL]_task-TASK[_acq-LABEL]_run-STAMP_session.json");
    const std::string task = stem_parts.task;
    run->subject_id = stem_parts.subject;
    run->run = stem_parts.run;
    run->session_label = stem_parts.session;
    run->acquisition = stem_parts.acquisition;
    if (task == "tracker")
        run->task = Task::tracker;
    else if (task == "labyrinth")
        run->task = Task::labyrinth;
    else
        return fail(error, shown + ": unknown task '" + hostio::printable(task) + "'");
    run->session_path = session_path;
    // A bare file name has no parent; "." keeps data_path from building a path that starts at the
    // root.
    run->data_dir = p.has_parent_path() ? hostio::utf8_path(p.parent_path()) : ".";
    if (!hostio::read_regular(session_path, kMaxSessionBytes, &run->session_text, error))
        return false;
    std::string jerr;
    auto parsed = hostio::json::parse(run->session_text, &jerr);
    if (!parsed) return fail(error, shown + ": " + jerr);
    run->session = std::move(*parsed);
    // A reference into the run itself, so run->session must not be replaced or moved while the
    // code below still reads s.
    const Value& s = run->session;
    if (!s.is_object()) return fail(error, shown + ": not a JSON object");
    // The session must describe the run its name says.
    const auto stem = get_string(s, "stem");
    // An absent stem is accepted. One of another type also looks absent at this point, and
    // check_session refuses it below; the same holds for the task.
    if (stem && *stem != run->stem)
        return fail(error, shown + ": its stem is '" + hostio::printable(*stem) + "'");
    const auto stask = get_string(s, "task");
    if (stask && *stask != task)
        return fail(error, shown + ": its task is '" + hostio::printable(*stask) + "'");
    const Value* completed = s.find("completed");
    // Required, and null is refused as well, although the kind table would let null pass. It must
    // come before check_session, which compares run->completed with "end".
    if (!completed) return fail(error, shown + ": no \"completed\" (true or false)");
    if (!completed->is_bool())
        return wrong_key(error, shown, "completed",
                         "is " + shown_value(*completed) + ", not true or false");
    run->completed = completed->as_bool();
    // All kind checks come before the fields are copied. Afterwards an empty look-up of a listed
    // key means that the session does not have it, and the defaults below cannot hide a value of
    // the wrong kind.
    if (!check_session(s, *run, shown, error) || !take_output_errors(s, shown, run, error) ||
        !take_station(s, shown, run, error))
        return false;
    run->program = get_string(s, "program").value_or(task);
    run->version = get_string(s, "version").value_or("");
    run->front_end = get_string(s, "front_end").value_or("");
    // Without an "end" the state follows from completed: true gives "completed", false gives
    // "running".
    run->end = get_string(s, "end").value_or(run->completed ? "completed" : "running");
    run->dos_start_time = get_string(s, "dos_start_time").value_or("");
    run->message = get_string(s, "message");
    run->level = get_int(s, "level");
    run->mode = get_int(s, "mode");
    run->size = get_int(s, "size");
    run->exit_status = get_int(s, "exit_status");
    run->record_complete = get_bool(s, "record_complete");
    // Line ends are removed from the end of the text, so "A 3\r\n" is kept as "A 3". Without the
    // key the field stays unset.
    if (auto line = get_string(s, "results_line")) {
        while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
        run->results_line = *line;
    }
    run->walk_start_s = get_number(s, "walk_start_s");
    run->entrance = get_room(s, "entrance");
    run->exit = get_room(s, "exit");
    return true;
}

// One bad session does not stop the scan: its message goes to bad and the others are still read,
// so true can come with an empty runs list. Runs is emptied first, while bad and warnings are
// added to. Warnings may be null; bad may not.
bool scan_records(const std::string& records_dir, std::vector<RunInfo>* runs,
                  std::vector<std::string>* bad, std::string* error,
                  std::vector<std::string>* warnings) {
    runs->clear();
    const std::string shown = hostio::printable(records_dir, 200);
    std::error_code ec;
    if (!fs::is_directory(hostio::fs_path(records_dir), ec))
        return fail(error, shown + ": not a folder");
    const fs::path data = hostio::fs_path(records_dir) / "data";
    if (!fs::is_directory(data, ec))
        return fail(error, shown + ": not a record folder (it has no data/ folder)");
    std::vector<std::string> sessions, others;
    // Uses the forms that report through ec instead of throwing. A failed step ends the loop, and
    // the test after it keeps a listing that broke off from being taken for the full one.
    for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string leaf = hostio::utf8_path(it->path().filename());
        if (ends_with(leaf, "_session.json"))
            sessions.push_back(hostio::utf8_path(it->path()));
        else if (starts_with(leaf, "sub-") && leaf.find("_task-") != std::string::npos)
            others.push_back(leaf);
    }
    if (ec)
        return fail(error, hostio::printable(hostio::utf8_path(data), 200) + ": " + ec.message());
    // Comes before the test for no sessions, so a folder that holds only left-over data files
    // still gets its warnings along with the error.
    if (warnings) warn_orphans(hostio::utf8_path(data), sessions, others, warnings);
    if (sessions.empty())
        return fail(error, shown + ": no runs (no …_session.json in its data/ folder)");
    // Folder listings come in no fixed order; sorting makes the order of runs and of bad the same
    // on each scan.
    std::sort(sessions.begin(), sessions.end());
    for (const std::string& path : sessions) {
        RunInfo run;
        std::string e;
        if (read_run_info(path, &run, &e))
            runs->push_back(std::move(run));
        else
            bad->push_back(e);
    }
    return true;
}

// Expects a run that read_run_info has accepted: the paths come from its folder and stem, and its
// completed flag decides how the end of each table is treated.
bool read_tracker_record(const RunInfo& run, TrackerRecord* record, std::string* error) {
    *record = TrackerRecord{};
    // A run that has not ended (killed, or still running) may end in a row cut short.
    const bool unfinished = !run.completed;
    bool cut1 = false, cut2 = false;
    const std::string samples = run.data_path("samples"), events = run.data_path("events");
    if (!read_csv(samples, kSamples, unfinished, &record->samples, error, &cut1)) return false;
    if (!read_csv(events, kEvents, unfinished, &record->events, error, &cut2)) return false;
    // One flag for the whole record: it is set when either table lost its last line.
    record->cut_last_line = cut1 || cut2;
    const CsvTable& s = record->samples;
    // The order test further down compares pass and in_transition row by row, so both must first
    // be known to be whole numbers without NA.
    if (!check_whole(s, "pass", false, samples, error) ||
        !check_whole(s, "in_transition", false, samples, error) ||
        !check_increasing(s, "time_s", samples, error))
        return false;
    // NA passes for on_target and credited; for in_transition the check above has already refused
    // it.
    for (const char* c : {"on_target", "credited", "in_transition"}) {
        const auto& v = s.num(c);
        for (size_t i = 0; i < v.size(); ++i)
            if (!is_na(v[i]) && v[i] != 0 && v[i] != 1)
                return fail(error, hostio::printable(samples, 200) + ":" + std::to_string(i + 2) +
                                       ": column '" + c + "' is not 0, 1 or NA");
    }
    // A pass's own row, then the steps of its transition. A pass cut short (Esc, a closed
    // window) in its transition leaves the steps it drew without its own row.
    const auto& pass = s.num("pass");
    const auto& step = s.num("in_transition");
    for (size_t i = 0; i < s.rows(); ++i) {
        // A pass's own row needs a higher number than the row before it, while a transition step
        // may repeat it. Written as pass/step, 1/0, 1/1, 1/1, 2/0 is in order, and so is 1/0, 2/1,
        // where pass 2 was cut short. A second 2/0 after 2/0 is refused. The first row has nothing
        // before it and passes.
        const bool in_order =
            i == 0 || (step[i] == 1 ? pass[i] >= pass[i - 1] : pass[i] > pass[i - 1]);
        if (!in_order)
            return fail(error, hostio::printable(samples, 200) + ":" + std::to_string(i + 2) +
                                   ": rows out of the order of passes and their transition steps");
    }
    if (!check_increasing(record->events, "onset_s", events, error)) return false;
    return true;
}

// Takes the same kind of run as read_tracker_record, but reads three tables, each of which may
// lose its last line if the run has not ended.
bool read_labyrinth_record(const RunInfo& run, LabyrinthRecord* record, std::string* error) {
    *record = LabyrinthRecord{};
    const bool unfinished = !run.completed;
    bool c1 = false, c2 = false, c3 = false;
    const std::string moves = run.data_path("moves"), recall = run.data_path("recall"),
                      edits = run.data_path("edits");
    if (!read_csv(moves, kMoves, unfinished, &record->moves, error, &c1)) return false;
    if (!read_csv(recall, kRecall, unfinished, &record->recall, error, &c2)) return false;
    if (!read_csv(edits, kEdits, unfinished, &record->edits, error, &c3)) return false;
    record->cut_last_line = c1 || c2 || c3;
    // Every move must name the room before and after it, so NA is refused in these four columns.
    for (const char* c : {"row_before", "col_before", "row_after", "col_after"})
        if (!check_whole(record->moves, c, false, moves, error)) return false;
    if (!check_increasing(record->moves, "time_s", moves, error)) return false;
    for (const char* c : {"row", "col", "visited", "counted_wrong"})
        if (!check_whole(record->recall, c, false, recall, error)) return false;
    return true;
}

namespace {

// Blanks and tabs in a row count as one separator, and those at either end add no empty word; the
// last test is for blanks that end the line.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) w.push_back(line.substr(start, i - start));
    }
    return w;
}

// The whole text must be used up, so "12x" is refused, as are empty text, a leading plus sign and
// a number too large for int. On a failed conversion from_chars leaves the target alone.
bool to_int(const std::string& s, int* v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// from_chars ignores the locale, so the decimal sign is a point on every system.
bool to_double(const std::string& s, double* v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

bool parse_tracker_results(const std::string& line, TrackerResults* r, std::string* error) {
    // NAME LEVEL SCORE HH:MM:SS.cc DD.MM.YYYY; the name may be blanks and words.
    const auto w = words(line);
    // Fields are counted from the end because the name can hold any number of words. "A B 3 0.75
    // TIME DATE" has 6 words: level is w[2] and score is w[3]. The length test must come first,
    // since with fewer than 4 words the unsigned subtraction would wrap round.
    if (w.size() < 4 || !to_int(w[w.size() - 4], &r->level) ||
        !to_double(w[w.size() - 3], &r->score))
        return fail(error, "not a tracker results line: '" + hostio::printable(line, 100) + "'");
    // Time and date are kept as the text they are; their form is not checked.
    r->time = w[w.size() - 2];
    r->date = w[w.size() - 1];
    return true;
}

bool parse_labyrinth_results(const std::string& line, LabyrinthResults* r, std::string* error) {
    // NAME ROOMS VISITED WRONG HH:MM.SS.cc DD.MM.YYYY
    const auto w = words(line);
    // Counted from the end as for the tracker, with one number more: in "A B 25 20 3 TIME DATE", 7
    // words, rooms is 25, visited 20 and wrong 3. The tests stop at the first failure, so the
    // earlier fields of r may already be set when false is returned.
    if (w.size() < 5 || !to_int(w[w.size() - 5], &r->rooms) ||
        !to_int(w[w.size() - 4], &r->visited) || !to_int(w[w.size() - 3], &r->wrong))
        return fail(error, "not a labyrinth results line: '" + hostio::printable(line, 100) + "'");
    r->time = w[w.size() - 2];
    r->date = w[w.size() - 1];
    return true;
}

}  // namespace report
