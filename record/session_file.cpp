#include "record/session_file.h"

#include <algorithm>

#include "hostio/files.h"
#include "hostio/text.h"
#include "record/columns.h"
#include "record/subject.h"

namespace record {

namespace {

using hostio::json::Value;
namespace json = hostio::json;

constexpr size_t kMaxSession = 1u << 20;

// What a session file says, checked key by key; the first problem is kept.
struct Reader {
    const Value& v;
    std::string path;
    std::string problem;

    bool bad(const std::string& key) {
        if (problem.empty())
            problem = path + " is damaged: \"" + key + "\" is missing or of the wrong kind";
        return false;
    }
    bool contradicts(const std::string& what) {
        if (problem.empty()) problem = path + " contradicts itself: " + what;
        return false;
    }
    bool str(const char* key, std::string* out) {
        const Value* x = v.find(key);
        if (!x || !x->is_string()) return bad(key);
        *out = x->text();
        return true;
    }
    bool strings(const char* key, std::vector<std::string>* out) {
        const Value* x = v.find(key);
        if (!x || !x->is_array()) return bad(key);
        for (const Value& i : x->items()) {
            if (!i.is_string()) return bad(key);
            out->push_back(i.text());
        }
        return true;
    }
    // A key that holds an integer or null.
    bool integer_or_null(const char* key, bool* is_null = nullptr) {
        const Value* x = v.find(key);
        if (!x || !(x->is_null() || x->as_int())) return bad(key);
        if (is_null) *is_null = x->is_null();
        return true;
    }
    bool boolean(const char* key, bool* out) {
        const Value* x = v.find(key);
        if (!x || !x->is_bool()) return bad(key);
        *out = x->as_bool();
        return true;
    }
    // A label of the file names (session, acquisition): letters and digits, or null;
    // absent in records made before there were any, which is "".
    bool label(const char* key, std::string* out) {
        const Value* x = v.find(key);
        out->clear();
        if (!x || x->is_null()) return true;
        if (!x->is_string() || !valid_subject_id(x->text())) return bad(key);
        *out = x->text();
        return true;
    }
    // An array of objects whose members `names` are strings; absent in older records.
    bool objects(const char* key, std::vector<const char*> names,
                 std::vector<std::vector<std::string>>* out) {
        const Value* x = v.find(key);
        if (!x) return true;
        if (!x->is_array()) return bad(key);
        for (const Value& i : x->items()) {
            if (!i.is_object()) return bad(key);
            std::vector<std::string> fields;
            for (const char* n : names) {
                const Value* f = i.find(n);
                if (!f || !f->is_string()) return bad(key);
                fields.push_back(f->text());
            }
            out->push_back(fields);
        }
        return true;
    }
};

const char* const kEnds[] = {"completed", "esc",    "window_closed", "input_exhausted",
                             "max_time",  "signal", "failed",        "running"};

bool read_names(Reader& r, Session& s) {
    if (!r.str("program", &s.program) || (s.program != "tracker" && s.program != "labyrinth"))
        return r.bad("program");
    if (!r.str("stem", &s.stem) || s.stem.find('/') != std::string::npos || s.stem.empty())
        return r.bad("stem");
    if (!r.str("version", &s.version)) return false;
    if (r.v.find("language") && (!r.str("language", &s.language) || s.language.empty()))
        return r.bad("language");
    if (!r.str("subject_id", &s.subject_id) || !valid_subject_id(s.subject_id))
        return r.bad("subject_id");
    std::string task, run;
    if (!r.str("task", &task) || !r.str("run", &run)) return false;
    if (task != s.program)
        return r.contradicts("\"task\" is \"" + hostio::printable(task) + "\" in a " + s.program +
                             " record");
    if (!r.label("session_label", &s.session_label) || !r.label("acquisition", &s.acquisition))
        return false;
    const Value* station = r.v.find("station");
    if (station && !station->is_object()) return r.bad("station");
    const std::string ses = s.session_label.empty() ? "" : "_ses-" + s.session_label;
    const std::string acq = s.acquisition.empty() ? "" : "_acq-" + s.acquisition;
    if (s.stem != "sub-" + s.subject_id + ses + "_task-" + task + acq + "_run-" + run)
        return r.contradicts("\"stem\" is not the subject, session, task and run it names");
    return true;
}

// The run's data files: each of its task's kinds and its input, once, none elsewhere.
bool read_data_files(Reader& r, Session& s) {
    if (!r.strings("data_files", &s.data_files)) return false;
    std::vector<std::string> want = {s.stem + "_input.txt"};
    for (const DataKind& k : data_kinds())
        if (s.program == k.task) want.push_back(s.stem + "_rec-" + k.kind + "_data.csv");
    std::vector<std::string> have = s.data_files;
    std::sort(want.begin(), want.end());
    std::sort(have.begin(), have.end());
    if (have != want) return r.bad("data_files");
    return true;
}

bool read_arguments(Reader& r, Session& s) {
    if (!r.strings("platform_options", &s.words)) return false;
    const Value* args = r.v.find("arguments");
    if (!args || !args->is_array()) return r.bad("arguments");
    for (const Value& a : args->items()) {
        if (a.is_string())
            s.arguments.emplace_back(a.text());
        else if (a.is_null())
            s.arguments.emplace_back(std::nullopt);
        else
            return r.bad("arguments");
    }
    const Value* name = r.v.find("name_argument");
    if (!name) return r.bad("name_argument");
    if (!name->is_null()) {
        auto i = name->as_int();
        if (!i || *i < 0 || size_t(*i) >= s.arguments.size()) return r.bad("name_argument");
        s.name_argument = size_t(*i);
    }
    return true;
}

// How the run ended, and what the record holds of it: keys that must agree.
bool read_ending(Reader& r, Session& s) {
    if (!r.str("end", &s.end)) return false;
    if (std::find(std::begin(kEnds), std::end(kEnds), s.end) == std::end(kEnds))
        return r.bad("end");
    bool completed = false, no_status = false;
    if (!r.boolean("completed", &completed) || !r.integer_or_null("exit_status", &no_status))
        return false;
    if (completed != (s.end == "completed"))
        return r.contradicts(std::string("\"completed\" is ") + (completed ? "true" : "false") +
                             " but \"end\" is \"" + s.end + "\"");
    if (no_status != (s.end == "running"))
        return r.contradicts(std::string("\"exit_status\" is ") +
                             (no_status ? "null" : "a status") + " but \"end\" is \"" + s.end +
                             "\"");
    const Value* line = r.v.find("results_line");
    if (!line || !(line->is_null() || line->is_string())) return r.bad("results_line");
    if (line->is_string()) s.results_line = line->text();
    for (const char* key : {"seed", "level", s.program == "tracker" ? "mode" : "size"})
        if (!r.integer_or_null(key)) return false;
    if (!r.boolean("record_complete", &s.record_complete)) return false;
    std::vector<std::vector<std::string>> errors, outputs;
    if (!r.objects("record_errors", {"file", "reason"}, &errors) ||
        !r.objects("output_errors", {"output", "file", "reason"}, &outputs))
        return false;
    for (const auto& e : errors) s.record_errors.push_back({e[0], e[1]});
    if (s.record_complete && !s.record_errors.empty())
        return r.contradicts("\"record_complete\" is true but \"record_errors\" names failures");
    return true;
}

}  // namespace

std::optional<Session> read_session(const std::string& path, std::string* why) {
    std::string text, error;
    if (!hostio::read_regular(path, kMaxSession, &text, &error)) {
        *why = error;
        return std::nullopt;
    }
    auto v = json::parse(text, &error);
    if (!v || !v->is_object()) {
        *why = path + " is damaged: " + (v ? "not a JSON object" : error);
        return std::nullopt;
    }
    Session s;
    s.v = *v;
    Reader r{s.v, path, ""};
    if (read_names(r, s) && read_data_files(r, s) && read_arguments(r, s) && read_ending(r, s))
        return s;
    *why = r.problem;
    return std::nullopt;
}

}  // namespace record
