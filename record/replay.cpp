// --replay: a recorded run once more, headless, in a folder of its own, and its results
// line and data rows compared with the record's.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "frontend/options.h"
#include "hostio/files.h"
#include "hostio/json.h"
#include "hostio/text.h"
#include "record/columns.h"
#include "record/record.h"
#include "record/run.h"
#include "record/sha256.h"
#include "record/subject.h"

namespace record {

namespace {

namespace fs = std::filesystem;
using hostio::json::Value;
namespace json = hostio::json;

constexpr size_t kMaxSession = 1u << 20;
constexpr size_t kMaxData = 1u << 30;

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

struct Session {
    Value v;
    std::string program, stem, version, subject_id, end;
    std::vector<std::string> words, data_files;
    std::vector<std::optional<std::string>> arguments;
    std::optional<size_t> name_argument;
    std::optional<std::string> results_line;
};

// The keys a replay needs, or what is wrong with them.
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
    auto bad = [&](const char* key) {
        *why = path + " is damaged: \"" + key + "\" is missing or of the wrong kind";
        return std::nullopt;
    };
    auto str = [&](const char* key, std::string* out) {
        const Value* x = v->find(key);
        if (!x || !x->is_string()) return false;
        *out = x->text();
        return true;
    };
    if (!str("program", &s.program) || (s.program != "tracker" && s.program != "labyrinth"))
        return bad("program");
    if (!str("stem", &s.stem) || s.stem.find('/') != std::string::npos || s.stem.empty())
        return bad("stem");
    if (!str("version", &s.version)) return bad("version");
    if (!str("subject_id", &s.subject_id) || !valid_subject_id(s.subject_id))
        return bad("subject_id");
    if (!str("end", &s.end)) return bad("end");
    auto strings = [&](const char* key, std::vector<std::string>* out) {
        const Value* x = v->find(key);
        if (!x || !x->is_array()) return false;
        for (const Value& i : x->items()) {
            if (!i.is_string()) return false;
            out->push_back(i.text());
        }
        return true;
    };
    if (!strings("platform_options", &s.words)) return bad("platform_options");
    if (!strings("data_files", &s.data_files)) return bad("data_files");
    for (const std::string& f : s.data_files)
        if (f.rfind(s.stem + "_", 0) != 0 || f.find('/') != std::string::npos)
            return bad("data_files");
    const Value* args = v->find("arguments");
    if (!args || !args->is_array()) return bad("arguments");
    for (const Value& a : args->items()) {
        if (a.is_string())
            s.arguments.emplace_back(a.text());
        else if (a.is_null())
            s.arguments.emplace_back(std::nullopt);
        else
            return bad("arguments");
    }
    const Value* name = v->find("name_argument");
    if (!name) return bad("name_argument");
    if (!name->is_null()) {
        auto i = name->as_int();
        if (!i || *i < 0 || size_t(*i) >= s.arguments.size()) return bad("name_argument");
        s.name_argument = size_t(*i);
    }
    const Value* line = v->find("results_line");
    if (!line || !(line->is_null() || line->is_string())) return bad("results_line");
    if (line->is_string()) s.results_line = line->text();
    return s;
}

// The programs as the executables run them (record::install).
const pc::Program* replayed_tracker = nullptr;
const pc::Program* replayed_labyrinth = nullptr;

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
    const fs::path input = data_dir / (s->stem + "_input.txt");
    if (s->version != build_version())
        std::fprintf(stderr,
                     "replay: the record was made by version %s, this is %s; replaying "
                     "anyway\n",
                     hostio::printable(s->version).c_str(), build_version());

    // The recorded data, checked before anything runs.
    struct Recorded {
        std::string name, kind;
        std::vector<std::string> rows;
    };
    std::vector<Recorded> recorded;
    for (const std::string& f : s->data_files) {
        const std::string tail = f.substr(s->stem.size());
        std::string text, error;
        if (tail == "_input.txt") continue;
        if (tail.size() < 14 || tail.rfind("_rec-", 0) != 0 ||
            tail.compare(tail.size() - 9, 9, "_data.csv") != 0)
            return refuse(options.replay + " is damaged: it names an unknown data file " +
                          hostio::printable(f));
        const std::string kind = tail.substr(5, tail.size() - 14);
        bool known = false;
        for (const DataKind& k : data_kinds())
            known = known || (kind == k.kind && s->program == k.task);
        if (!known)
            return refuse(options.replay + " is damaged: unknown data kind " +
                          hostio::printable(kind));
        if (!hostio::read_regular((data_dir / f).string(), kMaxData, &text, &error))
            return refuse("the record is incomplete: " + error);
        Recorded r{f, kind, lines(text)};
        const std::string header = header_row(data_kind(kind));
        if (r.rows.empty() || r.rows[0] + "\n" != header)
            return refuse((data_dir / f).string() + ": the header row is not this version's (" +
                          header.substr(0, header.size() - 1) + ")");
        recorded.push_back(std::move(r));
    }
    {
        std::string text, error;
        if (!hostio::read_regular(input.string(), kMaxData, &text, &error))
            return refuse("the record is incomplete: " + error);
    }

    // The recorded options, then this replay's own: headless, in a folder of its own.
    const pc::Program* again = s->program == "tracker" ? replayed_tracker : replayed_labyrinth;
    if (!again) return refuse("this program cannot replay " + s->program + " records");
    const pc::Program& program = *again;
    std::vector<std::string> words = {s->program, "--headless"};
    for (const std::string& w : s->words) words.push_back(w);
    words.push_back("--");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string error;
    auto parsed = pc::parse_command_line(int(words.size()), argv.data(), program, &error);
    if (!parsed) return refuse(options.replay + " is damaged: platform_options: " + error);

    Scratch scratch;
    if (scratch.dir.empty()) return refuse("cannot make a temporary folder");
    pc::Options o = parsed->options;
    o.headless = true;
    o.input_file = input.string();
    o.dir = scratch.dir.string();
    o.record = true;
    o.record_dir = (scratch.dir / "records").string();
    o.subject_id = s->subject_id;
    o.replay.clear();
    o.screenshot_file.clear();
    o.screenshot_every = 0;
    o.wav_file.clear();

    // The archives the run read: beside the record folder (the session folder), in --dir,
    // or here; a copy goes into the replay's folder.
    const fs::path record_dir =
        data_dir.parent_path().empty() ? fs::path(".") : data_dir.parent_path();
    std::vector<fs::path> places = {record_dir / "..", fs::path(options.dir), fs::path(".")};
    if (options.dir != ".") places.insert(places.begin(), fs::path(options.dir));
    if (const Value* files = s->v.find("files"); files && files->is_object()) {
        for (const auto& [name, info] : files->members()) {
            if (name == "input_script" || name.find('/') != std::string::npos) continue;
            std::string bytes;
            fs::path found;
            for (const fs::path& p : places) {
                if (hostio::read_regular((p / name).string(), 64u << 20, &bytes, &error)) {
                    found = p / name;
                    break;
                }
            }
            if (found.empty())
                return refuse("cannot find " + hostio::printable(name) + " beside the record (" +
                              (record_dir / "..").lexically_normal().string() +
                              ") or here; give --dir DIR");
            const Value* digest = info.find("sha256");
            if (digest && digest->is_string() && digest->text() != hex(sha256(bytes)))
                std::fprintf(stderr,
                             "replay: %s is not the file the run read (its SHA-256 "
                             "differs); replaying anyway\n",
                             found.string().c_str());
            hostio::OutputOptions how;
            how.sync = false;
            if (!hostio::write_file((scratch.dir / name).string(), bytes, how, &error))
                return refuse(error);
        }
    }

    std::vector<std::string> args;
    for (size_t i = 0; i < s->arguments.size(); ++i) {
        if (s->arguments[i])
            args.push_back(*s->arguments[i]);
        else
            args.push_back(s->results_line ? name_from_line(s->program, *s->results_line) : "");
    }

    std::fprintf(stderr, "replay: %s %s, %zu data files\n", s->program.c_str(), s->stem.c_str(),
                 recorded.size());
    const pc::RunResult result = pc::run_headless(program, o, args);
    if (result.end == pc::RunEnd::failed)
        return refuse("the replay could not run: " + result.message);

    // The replay's own record.
    const fs::path replayed_dir = scratch.dir / "records" / "data";
    std::string replayed_stem;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(replayed_dir, ec)) {
        const std::string n = e.path().filename().string();
        if (n.size() > 13 && n.compare(n.size() - 13, 13, "_session.json") == 0)
            replayed_stem = n.substr(0, n.size() - 13);
    }
    if (replayed_stem.empty()) return refuse("the replay left no record");
    std::string replayed_text;
    hostio::read_regular((replayed_dir / (replayed_stem + "_session.json")).string(), kMaxSession,
                         &replayed_text, &error);
    const auto replayed = json::parse(replayed_text, &error);
    std::optional<std::string> replayed_line;
    if (replayed && replayed->find("results_line") && replayed->find("results_line")->is_string())
        replayed_line = replayed->find("results_line")->text();

    // A run that never ended (killed) left only the rows written before; those are what the
    // replay must give again.
    const bool unfinished = s->end == "running";
    if (!unfinished && replayed_line != s->results_line) {
        auto show = [](const std::optional<std::string>& l) {
            return l ? "\"" + hostio::printable(*l, 200) + "\"" : std::string("none");
        };
        std::fprintf(stderr, "replay: the results line differs: recorded %s, replayed %s\n",
                     show(s->results_line).c_str(), show(replayed_line).c_str());
        return 1;
    }
    std::string summary;
    for (const Recorded& r : recorded) {
        const std::string name = replayed_stem + "_rec-" + r.kind + "_data.csv";
        std::string text;
        hostio::read_regular((replayed_dir / name).string(), kMaxData, &text, &error);
        const std::vector<std::string> rows = lines(text);
        const std::vector<std::string> header = split_commas(r.rows[0]);
        const size_t n = std::min(rows.size(), r.rows.size());
        for (size_t i = 1; i < n; ++i) {
            if (rows[i] == r.rows[i]) continue;
            const std::vector<std::string> a = split_commas(r.rows[i]), b = split_commas(rows[i]);
            size_t c = 0;
            while (c < a.size() && c < b.size() && a[c] == b[c]) ++c;
            const std::string column = c < header.size() ? header[c] : "past the last column";
            std::fprintf(
                stderr,
                "replay: rec-%s row %zu differs in %s: recorded %s, replayed %s\n"
                "  recorded: %s\n  replayed: %s\n",
                r.kind.c_str(), i, column.c_str(), c < a.size() ? a[c].c_str() : "(nothing)",
                c < b.size() ? b[c].c_str() : "(nothing)", r.rows[i].c_str(), rows[i].c_str());
            return 1;
        }
        if (rows.size() < r.rows.size() || (!unfinished && rows.size() != r.rows.size())) {
            std::fprintf(stderr, "replay: rec-%s has %zu rows recorded and %zu replayed\n",
                         r.kind.c_str(), r.rows.size() - 1, rows.empty() ? 0 : rows.size() - 1);
            return 1;
        }
        summary += (summary.empty() ? "" : ", ") + std::to_string(r.rows.size() - 1) +
                   " rows of rec-" + r.kind;
    }
    if (unfinished)
        std::printf(
            "replay: the run never ended (its session says running); the %s it left "
            "come out the same\n",
            summary.c_str());
    else
        std::printf("replay: identical: the results line and %s\n", summary.c_str());
    return 0;
}

}  // namespace record
