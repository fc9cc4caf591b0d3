// --replay: a recorded run once more, headless, in a folder of its own, and its results
// line and data rows compared with the record's.
//
// A record comes from elsewhere (records are exchanged between stations and labs), so a
// replay trusts none of it with the host: it reads the record's own files and the archives,
// writes only inside its temporary folder, carries out no script line that would write a
// file and takes from the session's options only those that decide what the machine does.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "frontend/options.h"
#include "frontend/script.h"
#include "hostio/files.h"
#include "hostio/json.h"
#include "hostio/text.h"
#include "record/columns.h"
#include "record/record.h"
#include "record/run.h"
#include "record/session_file.h"
#include "record/sha256.h"

namespace record {

namespace {

namespace fs = std::filesystem;
using hostio::json::Value;
namespace json = hostio::json;

constexpr size_t kMaxSession = 1u << 20;
constexpr size_t kMaxData = 1u << 30;
// What a message shows of one value and of one row (a row of a hand-made file may be long).
constexpr size_t kValueChars = 80;
constexpr size_t kRowChars = 240;

int refuse(const std::string& why) {
    std::fprintf(stderr, "replay: %s\n", why.c_str());
    return 2;
}

std::vector<std::string> tokens(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

size_t characters(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// The name as the program must be given it again to write this results line: the line's
// name field, whose padding on the left is the program's own. (The line is all the name
// ever reaches, so a name that gives the same line is the same name for the run.)
std::string name_from_line(const std::string& program, std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const std::vector<std::string> t = tokens(line);
    auto width = [](const std::string& s, size_t w) { return s.size() > w ? s.size() : w; };
    size_t suffix = 0;
    const size_t n = t.size();
    if (program == "tracker") {
        // "%30s %d %10.3f TIME DATE"
        if (n < 4) return "";
        suffix = 1 + t[n - 4].size() + 1 + width(t[n - 3], 10) + 1 + t[n - 2].size() + 1 +
                 t[n - 1].size();
    } else {
        // "%30s   %4d  %4d  %4d  TIME  DATE"
        if (n < 5) return "";
        suffix = 3 + width(t[n - 5], 4) + 2 + width(t[n - 4], 4) + 2 + width(t[n - 3], 4) + 2 +
                 t[n - 2].size() + 2 + t[n - 1].size();
    }
    if (suffix > line.size()) return "";
    std::string field = line.substr(0, line.size() - suffix);
    if (characters(field) <= 30) field.erase(0, field.find_first_not_of(' '));
    if (field.find_first_not_of(' ') == std::string::npos) field.clear();
    return field;
}

// The rows of a data file: the header row first; a last line without its line end (a
// write cut short by a kill) is not a row.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t eol = text.find('\n', at);
        if (eol == std::string::npos) break;
        out.push_back(text.substr(at, eol - at));
        at = eol + 1;
    }
    return out;
}

std::vector<std::string> split_commas(const std::string& row) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t comma = row.find(',', at);
        out.push_back(row.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) return out;
        at = comma + 1;
    }
}

// A temporary folder that goes away with everything in it.
struct Scratch {
    fs::path dir;
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/replay.XXXXXX";
        if (::mkdtemp(pattern.data())) dir = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }
};

// The programs as the executables run them (record::install).
const pc::Program* replayed_tracker = nullptr;
const pc::Program* replayed_labyrinth = nullptr;

// A file of the record, read only when it is a regular file of the record's folder: a link
// in a record from elsewhere could name any file of this host.
bool read_record_file(const fs::path& path, size_t max_bytes, std::string* text, std::string* why) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *why = hostio::printable_path(path.string()) +
               ": not a regular file (a link, a folder or a device); a replay reads only the "
               "record's own files";
        return false;
    }
    return hostio::read_regular(path.string(), max_bytes, text, why);
}

// One recorded data file: its rows, the header first.
struct Recorded {
    std::string name, kind;
    std::vector<std::string> rows;
};

// The session's data files, read and checked before anything runs.
bool read_recorded(const Session& s, const fs::path& data_dir, std::vector<Recorded>* out,
                   std::string* why) {
    for (const std::string& f : s.data_files) {
        const std::string tail = f.substr(s.stem.size());
        if (tail == "_input.txt") continue;
        // read_session let through only the names of this task's kinds.
        const std::string kind = tail.substr(5, tail.size() - 14);
        std::string text, error;
        if (!read_record_file(data_dir / f, kMaxData, &text, &error)) {
            *why = "the record is incomplete: " + error;
            return false;
        }
        Recorded r{f, kind, lines(text)};
        const std::string header = header_row(data_kind(kind));
        if (r.rows.empty() || r.rows[0] + "\n" != header) {
            *why = (data_dir / f).string() + ": the header row is not this version's (" +
                   header.substr(0, header.size() - 1) + ")";
            return false;
        }
        out->push_back(std::move(r));
    }
    return true;
}

// The options that decide what the machine does; everything else a session's words may
// say (outputs, folders, the input, a background picture to read) is left out.
const std::set<std::string> kMachineWords = {
    "--start-time", "--no-mouse",           "--no-sound", "--memory",        "--files-codepage",
    "--machine",    "--wake-every-retrace", "--max-time", "--no-background", "--poll-ticks"};

bool replay_options(const Session& s, const pc::Program& program, const std::string& session_path,
                    pc::Options* o, std::string* why) {
    std::vector<std::string> words = {s.program, "--headless"};
    std::string left_out;
    for (const std::string& w : s.words) {
        words.push_back(w);
        if (w.rfind("--", 0) == 0 && !kMachineWords.count(w))
            left_out += (left_out.empty() ? "" : ", ") + hostio::printable(w);
    }
    words.push_back("--");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string error;
    auto parsed = pc::parse_command_line(int(words.size()), argv.data(), program, &error);
    if (!parsed) {
        *why = session_path + " is damaged: platform_options: " + error;
        return false;
    }
    if (!left_out.empty())
        std::fprintf(stderr,
                     "replay: the record's %s left out (a replay reads and writes nothing "
                     "outside its own folder)\n",
                     left_out.c_str());
    const pc::Options& p = parsed->options;
    *o = pc::Options{};
    o->start_time_cs = p.start_time_cs;
    o->start_time_given = p.start_time_given;
    o->mouse = p.mouse;
    o->sound = p.sound;
    o->memory = p.memory;
    o->files_cp866 = p.files_cp866;
    o->files_codepage = p.files_codepage;
    o->machine = p.machine;
    o->wake_every_retrace = p.wake_every_retrace;
    o->max_time_ticks = p.max_time_ticks;
    o->poll_ticks = p.poll_ticks;
    if (p.extra.count("no-background")) o->extra["no-background"] = "";
    // The texts take their machine time on a period machine: the run's own language.
    o->language = s.language == "ru" ? std::string() : s.language;
    o->headless = true;
    o->subject_id = s.subject_id;
    // The replay's own record is named as the recorded one was (the station's facts stay out).
    o->station.session_label = s.session_label;
    o->station.practice = s.acquisition == "practice";
    return true;
}

// The script a replay runs: the record's input with every line that would write a file
// (`screenshot`) made a comment. The line count stays, so messages name the same lines,
// and a line that took its time from a dropped one gets that time as an exact moment.
bool replay_script(const std::string& text, std::string* out, size_t* dropped, std::string* why) {
    auto script = pc::parse_script(text, why);
    if (!script) return false;
    std::map<int, std::pair<pc::Ticks, uint32_t>> when;  // line -> its time
    for (const pc::ScriptEvent& e : script->events) when.try_emplace(e.line, e.at, e.call);
    out->clear();
    *dropped = 0;
    bool after_dropped = false;
    int line_no = 0;
    for (size_t pos = 0; pos <= text.size();) {
        size_t eol = text.find('\n', pos);
        const bool last = eol == std::string::npos;
        if (last) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++line_no;
        const std::vector<std::string> words = tokens(line.substr(0, line.find('#')));
        if (words.size() >= 2 && words[1] == "screenshot") {
            line = "# (a screenshot line, not carried out by a replay)";
            ++*dropped;
            after_dropped = true;
        } else if (!words.empty()) {
            if (after_dropped && words[0][0] == '+' && when.count(line_no)) {
                const auto [at, call] = when[line_no];
                const size_t start = line.find(words[0]);
                std::string moment = "@" + std::to_string(at);
                if (call != 1) moment += "/" + std::to_string(call);
                line.replace(start, words[0].size(), moment);
            }
            after_dropped = false;
        }
        *out += line;
        if (!last) *out += '\n';
    }
    return true;
}

// The archives the run read: beside the record folder (the session folder), in --dir,
// or here; a copy goes into the replay's folder. Only the program's own archive names are
// looked for.
bool copy_archives(const Session& s, const pc::Options& options, const fs::path& data_dir,
                   const fs::path& into, std::string* why) {
    const fs::path record_dir =
        data_dir.parent_path().empty() ? fs::path(".") : data_dir.parent_path();
    std::vector<fs::path> places = {record_dir / "..", fs::path(options.dir), fs::path(".")};
    if (options.dir != ".") places.insert(places.begin(), fs::path(options.dir));
    // An installed program's own copy comes last, as its DOS reads it last.
    if (!options.data_dir.empty()) places.push_back(fs::path(options.data_dir));
    const std::string archive = s.program == "tracker" ? "pics.dat" : "lab.pak";
    const Value* files = s.v.find("files");
    if (!files || !files->is_object()) return true;
    for (const auto& [name, info] : files->members()) {
        if (name != archive) continue;
        std::string bytes, error;
        fs::path found;
        for (const fs::path& p : places) {
            if (hostio::read_regular((p / name).string(), 64u << 20, &bytes, &error)) {
                found = p / name;
                break;
            }
        }
        if (found.empty()) {
            *why = "cannot find " + name + " beside the record (" +
                   (record_dir / "..").lexically_normal().string() + ") or here; give --dir DIR";
            return false;
        }
        const Value* digest = info.find("sha256");
        if (digest && digest->is_string() && digest->text() != hex(sha256(bytes)))
            std::fprintf(stderr,
                         "replay: %s is not the file the run read (its SHA-256 differs); "
                         "replaying anyway\n",
                         found.string().c_str());
        hostio::OutputOptions how;
        how.sync = false;
        if (!hostio::write_file((into / name).string(), bytes, how, why)) return false;
    }
    return true;
}

// The run's folder with its input and archives, and its options: everything inside it.
bool prepare_run(const Session& s, const pc::Options& options, const fs::path& data_dir,
                 const fs::path& scratch, pc::Options* o, std::string* why) {
    const pc::Program* program = s.program == "tracker" ? replayed_tracker : replayed_labyrinth;
    if (!program) {
        *why = "this program cannot replay " + s.program + " records";
        return false;
    }
    if (!replay_options(s, *program, options.replay, o, why)) return false;
    o->dir = scratch.string();
    o->record = true;
    o->record_dir = (scratch / "records").string();

    const fs::path input = data_dir / (s.stem + "_input.txt");
    std::string text, script, error;
    if (!read_record_file(input, pc::kMaxScriptBytes, &text, &error)) {
        *why = "the record is incomplete: " + error;
        return false;
    }
    size_t dropped = 0;
    if (!replay_script(text, &script, &dropped, &error)) {
        *why = input.string() + " is damaged: " + error;
        return false;
    }
    if (dropped != 0)
        std::fprintf(stderr,
                     "replay: the record's input has %zu screenshot line%s; a replay writes "
                     "no file, so %s not carried out\n",
                     dropped, dropped == 1 ? "" : "s", dropped == 1 ? "it is" : "they are");
    o->input_file = (scratch / "input.txt").string();
    hostio::OutputOptions how;
    how.sync = false;
    if (!hostio::write_file(o->input_file, script, how, why)) return false;
    return copy_archives(s, options, data_dir, scratch, why);
}

// The program's arguments again, the name taken from the results line.
std::vector<std::string> replay_arguments(const Session& s) {
    std::vector<std::string> args;
    for (size_t i = 0; i < s.arguments.size(); ++i) {
        if (s.arguments[i])
            args.push_back(*s.arguments[i]);
        else
            args.push_back(s.results_line ? name_from_line(s.program, *s.results_line) : "");
    }
    return args;
}

// What the replay's own record holds.
struct Replayed {
    fs::path data_dir;
    std::string stem;
    std::optional<std::string> results_line;
};

bool read_replayed(const fs::path& scratch, Replayed* r, std::string* why) {
    r->data_dir = scratch / "records" / "data";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(r->data_dir, ec)) {
        const std::string n = e.path().filename().string();
        if (n.size() > 13 && n.compare(n.size() - 13, 13, "_session.json") == 0)
            r->stem = n.substr(0, n.size() - 13);
    }
    if (r->stem.empty()) {
        *why = "the replay left no record";
        return false;
    }
    std::string text, error;
    hostio::read_regular((r->data_dir / (r->stem + "_session.json")).string(), kMaxSession, &text,
                         &error);
    const auto v = json::parse(text, &error);
    if (v && v->find("results_line") && v->find("results_line")->is_string())
        r->results_line = v->find("results_line")->text();
    return true;
}

// A difference between the record and its replay, and when in the run it is.
struct Difference {
    double time = std::numeric_limits<double>::infinity();  // rows without a time: last
    size_t order = 0;                                       // ties: in the files' order
    std::string text;
};

// The machine time of a row, from its time column (none in rec-recall).
double row_time(const std::vector<std::string>& header, const std::string& row) {
    const std::vector<std::string> f = split_commas(row);
    for (size_t c = 0; c < header.size() && c < f.size(); ++c)
        if (header[c] == "time_s" || header[c] == "onset_s") return std::strtod(f[c].c_str(), 0);
    return std::numeric_limits<double>::infinity();
}

std::string shown_row(const std::string& row) {
    return hostio::printable(row, kRowChars);
}

// The first row in which the replay of one file differs from its record. `prefix`: the
// record may end early (a run that never ended, a record that stopped).
std::optional<Difference> first_difference(const Recorded& r, const std::vector<std::string>& rows,
                                           bool prefix, size_t order) {
    const std::vector<std::string> header = split_commas(r.rows[0]);
    const std::string file = "rec-" + r.kind;
    const size_t n = std::max<size_t>(1, std::min(rows.size(), r.rows.size()));  // past the header
    Difference d;
    d.order = order;
    for (size_t i = 1; i < n; ++i) {
        if (rows[i] == r.rows[i]) continue;
        const std::vector<std::string> a = split_commas(r.rows[i]), b = split_commas(rows[i]);
        size_t c = 0;
        while (c < a.size() && c < b.size() && a[c] == b[c]) ++c;
        const std::string column = c < header.size() ? header[c] : "past the last column";
        auto value = [](const std::vector<std::string>& v, size_t at) {
            return at < v.size() ? hostio::printable(v[at], kValueChars) : "(nothing)";
        };
        d.time = std::min(row_time(header, r.rows[i]), row_time(header, rows[i]));
        d.text = file + " row " + std::to_string(i) + " differs in " + column + ": recorded " +
                 value(a, c) + ", replayed " + value(b, c) +
                 "\n  recorded: " + shown_row(r.rows[i]) + "\n  replayed: " + shown_row(rows[i]);
        return d;
    }
    const size_t recorded = r.rows.size() - 1, replayed = rows.empty() ? 0 : rows.size() - 1;
    if (replayed < recorded) {
        d.time = row_time(header, r.rows[n]);
        d.text = file + " row " + std::to_string(n) +
                 " is not in the replay (recorded: " + shown_row(r.rows[n]) + "); rec-" + r.kind +
                 " has " + std::to_string(recorded) + " rows recorded and " +
                 std::to_string(replayed) + " replayed";
        return d;
    }
    if (!prefix && replayed > recorded) {
        d.time = row_time(header, rows[n]);
        d.text = file + " row " + std::to_string(n) +
                 " is not in the record (replayed: " + shown_row(rows[n]) + "); rec-" + r.kind +
                 " has " + std::to_string(recorded) + " rows recorded and " +
                 std::to_string(replayed) + " replayed";
        return d;
    }
    return std::nullopt;
}

std::string shown_line(const std::optional<std::string>& l) {
    return l ? "\"" + hostio::printable(*l, 200) + "\"" : std::string("none");
}

// Compares the replay with the record and says so: 0 the same, 1 the earliest difference.
int compare(const Session& s, const std::vector<Recorded>& recorded, const Replayed& again) {
    // A run that never ended (killed) left only the rows written before, and a record that
    // stopped only those it could write: those are what the replay must give again.
    const bool unfinished = s.end == "running";
    const bool prefix = unfinished || !s.record_complete;
    std::optional<Difference> first;
    if (!unfinished && again.results_line != s.results_line)
        first = Difference{std::numeric_limits<double>::infinity(), recorded.size(),
                           "the results line differs: recorded " + shown_line(s.results_line) +
                               ", replayed " + shown_line(again.results_line)};
    std::string summary;
    for (size_t i = 0; i < recorded.size(); ++i) {
        const Recorded& r = recorded[i];
        std::string text, error;
        hostio::read_regular(
            (again.data_dir / (again.stem + "_rec-" + r.kind + "_data.csv")).string(), kMaxData,
            &text, &error);
        const auto d = first_difference(r, lines(text), prefix, i);
        if (d && (!first || d->time < first->time ||
                  (d->time == first->time && d->order < first->order)))
            first = d;
        summary += (summary.empty() ? "" : ", ") + std::to_string(r.rows.size() - 1) +
                   " rows of rec-" + r.kind;
    }
    if (first) {
        std::fprintf(stderr, "replay: the first difference: %s\n", first->text.c_str());
        return 1;
    }
    if (unfinished) {
        std::printf(
            "replay: the run never ended (its session says running); the %s it left come out "
            "the same\n",
            summary.c_str());
    } else if (!s.record_complete) {
        std::string failures;
        for (const auto& [file, reason] : s.record_errors)
            failures += (failures.empty() ? "" : "; ") + hostio::printable_path(file) + ": " +
                        hostio::printable(reason, 200);
        std::printf(
            "replay: the record is incomplete (%s); the results line and the %s it holds come "
            "out the same\n",
            failures.empty() ? "its session says so" : failures.c_str(), summary.c_str());
    } else {
        std::printf("replay: identical: the results line and %s\n", summary.c_str());
    }
    return 0;
}

}  // namespace

void set_replayed_programs(const pc::Program& tracker, const pc::Program& labyrinth) {
    replayed_tracker = &tracker;
    replayed_labyrinth = &labyrinth;
}

int replay(const pc::Options& options) {
    std::string why;
    const auto s = read_session(options.replay, &why);
    if (!s) return refuse(why);
    const fs::path session_path(options.replay);
    const fs::path data_dir =
        session_path.parent_path().empty() ? fs::path(".") : session_path.parent_path();
    if (s->version != build_version())
        std::fprintf(stderr,
                     "replay: the record was made by version %s, this is %s; replaying "
                     "anyway\n",
                     hostio::printable(s->version).c_str(), build_version());
    std::vector<Recorded> recorded;
    if (!read_recorded(*s, data_dir, &recorded, &why)) return refuse(why);

    Scratch scratch;
    if (scratch.dir.empty()) return refuse("cannot make a temporary folder");
    pc::Options o;
    if (!prepare_run(*s, options, data_dir, scratch.dir, &o, &why)) return refuse(why);
    const pc::Program& program = s->program == "tracker" ? *replayed_tracker : *replayed_labyrinth;

    std::fprintf(stderr, "replay: %s %s, %zu data files\n", s->program.c_str(), s->stem.c_str(),
                 recorded.size());
    const pc::RunResult result = pc::run_headless(program, o, replay_arguments(*s));
    if (result.end == pc::RunEnd::failed)
        return refuse("the replay could not run: " + result.message);
    Replayed again;
    if (!read_replayed(scratch.dir, &again, &why)) return refuse(why);
    return compare(*s, recorded, again);
}

}  // namespace record
