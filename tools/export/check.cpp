/*
 * Checks an exported copy of a dataset and gathers what it finds in the caller's Check, going on
 * after a problem instead of stopping at the first. check_files compares the files present with
 * those the session files list, then passes the files it met to a second step that looks at CSV
 * columns and searches for replaced names. check_replays runs the replayer program on each session
 * file and sorts the outcomes into identical and not identical. The content search and the replays
 * are spread over c->threads workers, so shared results are changed only under a mutex.
 */
#include "tools/export/check.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>

#include "hostio/files.h"
#include "hostio/json.h"
#include "hostio/process.h"
#include "hostio/system.h"
#include "hostio/text.h"
#include "record/session_file.h"
#include "tools/export/names.h"
#include "tools/export/parallel.h"

namespace exporter {

namespace {

namespace fs = std::filesystem;
using hostio::json::Value;

// 1 GiB, the size limit handed to each read of a description or of a file searched for names.
constexpr size_t kMaxFile = size_t(1) << 30;

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The variables a JSON-LD description names (variableMeasured).
std::set<std::string> described(const fs::path& path, std::vector<std::string>* problems) {
    // Failure adds a problem and returns an empty set, not an early end. The columns checked
    // against that set are then reported as not described as well, so one unreadable description
    // can bring many messages.
    std::set<std::string> names;
    std::string text, error;
    if (!hostio::read_regular(hostio::utf8_path(path), kMaxFile, &text, &error)) {
        problems->push_back(error);
        return names;
    }
    const auto d = hostio::json::parse(text, &error);
    // Text that does not parse leaves vars null, just as a missing key does, so both give the same
    // message.
    const Value* vars = d ? d->find("variableMeasured") : nullptr;
    if (!vars || !vars->is_array()) {
        problems->push_back(hostio::utf8_path(path.filename()) + " has no variableMeasured list");
        return names;
    }
    for (const Value& v : vars->items())
        if (const Value* n = v.find("name"); n && n->is_string()) names.insert(n->text());
    return names;
}

// The header row's column names.
std::vector<std::string> header(const std::string& text) {
    // An empty field still counts as a column: "a,,b" gives three names, the second one empty.
    // Empty text gives a single empty name, so the result always has at least one entry.
    std::vector<std::string> out;
    const std::string row = text.substr(0, text.find('\n'));
    size_t at = 0;
    for (;;) {
        const size_t comma = row.find(',', at);
        out.push_back(row.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) return out;
        at = comma + 1;
    }
}

// data/: the files the session files name, each there, and nothing else.
void check_listing(Check* c, std::vector<fs::path>* files) {
    // Fills files with what check_contents is to read: the entries beside data/ that belong there,
    // and everything found in data/.
    const fs::path out = hostio::fs_path(c->out_dir), data = out / "data";
    const std::set<std::string> top = {"dataset_description.json", "participants.csv",
                                       "participants.json", "data"};
    std::error_code ec;
    // With an error code passed, a folder that cannot be opened acts as an empty one instead of
    // throwing. The test for the three required files below then reports them as absent.
    for (const auto& e : fs::directory_iterator(out, ec)) {
        const std::string name = hostio::utf8_path(e.path().filename());
        if (!top.count(name))
            c->problems.push_back("the copy holds " + hostio::printable(name) +
                                  ", which it should not");
        else if (name != "data")
            files->push_back(e.path());
    }
    for (const char* name : {"dataset_description.json", "participants.csv", "participants.json"})
        if (!fs::is_regular_file(out / name, ec))
            c->problems.push_back(std::string("the copy has no ") + name);
    // Two sets are built in one walk and compared afterwards, since a session file may come before
    // or after the data files it names.
    std::set<std::string> listed, present;
    for (const auto& e : fs::directory_iterator(data, ec)) {
        const std::string name = hostio::utf8_path(e.path().filename());
        present.insert(name);
        // symlink_status does not follow links, so a link counts as not regular even when it
        // points to a regular file.
        if (!fs::is_regular_file(e.symlink_status(ec)))
            c->problems.push_back("data/" + hostio::printable(name) + " is not a regular file");
        if (!ends_with(name, "_session.json")) continue;
        std::string why;
        const auto s = record::read_session(hostio::utf8_path(e.path()), &why);
        if (!s) {
            // An unreadable session never enters listed, so it is also reported below as named by
            // no session, and so are its data files unless another session names them.
            c->problems.push_back(why);
            continue;
        }
        // The session file vouches for itself, as the comparison below expects every present name
        // to be listed.
        listed.insert(name);
        for (const std::string& f : s->data_files) listed.insert(f);
    }
    for (const std::string& name : present) {
        if (!listed.count(name))
            c->problems.push_back("data/" + hostio::printable(name) + " is named by no session");
        // Files that no session names are still passed on, so a stray file is searched for
        // replaced names too.
        files->push_back(data / hostio::fs_path(name));
    }
    for (const std::string& name : listed)
        if (!present.count(name))
            c->problems.push_back("data/" + hostio::printable(name) +
                                  " is named by its session but missing");
}

// The words of a file (runs of letters, digits and bytes of multi-byte characters).
bool word_byte(unsigned char c) {
    // The parameter is unsigned so that bytes of multi-byte characters compare as 0x80 and above.
    // As a signed char they would be negative and would split a word in the middle.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

// The first word of each name, for a quick look before the exact search.
std::string first_word(const std::string& name) {
    // Skips leading bytes that are not part of a word, then takes the run that follows: "(test-7)"
    // gives "test". A name without any word byte gives an empty string, which check_contents
    // treats as a case of its own.
    size_t b = 0;
    while (b < name.size() && !word_byte(name[b])) ++b;
    size_t e = b;
    while (e < name.size() && word_byte(name[e])) ++e;
    return name.substr(b, e - b);
}

// Each CSV's columns among the descriptions' variables, and no replaced name in any file.
void check_contents(Check* c, const std::vector<fs::path>& files) {
    const fs::path out = hostio::fs_path(c->out_dir);
    std::set<std::string> vars = described(out / "dataset_description.json", &c->problems);
    const std::set<std::string> people = described(out / "participants.json", &c->problems);
    std::map<std::string, std::string> stem_of;  // each name once, with a run it was in
    // try_emplace keeps the first stem for a name that occurs in several runs, so each name is
    // searched for once and reported with one run.
    for (const auto& [name, stem] : c->names) stem_of.try_emplace(name, stem);
    // Points at entries of stem_of, which stay in place because that map is not changed again. The
    // workers below only read these maps and sets, so they need no lock for them.
    std::map<std::string, std::vector<const std::pair<const std::string, std::string>*>> by_word;
    for (const auto& n : stem_of) by_word[first_word(n.first)].push_back(&n);
    std::mutex lock;
    parallel_for(files.size(), c->threads, [&](size_t i) {
        const fs::path& f = files[i];
        const std::string name = hostio::utf8_generic_path(fs::relative(f, out));
        std::string text, error;
        // Each worker collects its findings locally and takes the lock once at the end, so the
        // slow reading and searching run side by side. The order of files in c->problems therefore
        // depends on which worker finishes first.
        std::vector<std::string> found;
        if (!hostio::read_regular(hostio::utf8_path(f), kMaxFile, &text, &error)) {
            found.push_back(error);
        } else {
            // A column of participants.csv must be described in both descriptions, any other CSV's
            // column only in dataset_description.json. The name is relative to the copy, so only
            // the top-level participants.csv meets the stricter rule.
            if (ends_with(name, ".csv"))
                for (const std::string& col : header(text))
                    if (!vars.count(col) || (name == "participants.csv" && !people.count(col)))
                        found.push_back(name + ": the column " + hostio::printable(col) +
                                        " is not described");
            // The views point into text, which must stay unchanged as long as this set is used.
            std::unordered_set<std::string_view> words;
            for (size_t at = 0; at < text.size();) {
                while (at < text.size() && !word_byte(text[at])) ++at;
                const size_t b = at;
                while (at < text.size() && word_byte(text[at])) ++at;
                if (at > b) words.insert(std::string_view(text).substr(b, at - b));
            }
            // The exact search runs only for names whose first word occurs in the file, which
            // spares one pass over the text for most absent names. A name with an empty first word
            // has nothing to look up and always gets the exact search. Both sides must be split by
            // word_byte, or a name could be skipped wrongly.
            for (const auto& [word, names] : by_word) {
                if (!word.empty() && !words.count(word)) continue;
                for (const auto* n : names)
                    if (contains_word(text, n->first))
                        found.push_back(name + " holds the name replaced in " + n->second);
            }
        }
        const std::lock_guard<std::mutex> hold(lock);
        c->problems.insert(c->problems.end(), found.begin(), found.end());
    });
}

}  // namespace

void check_files(Check* c) {
    // The listing has to come first, because it fills the list the content check works through.
    std::vector<fs::path> files;
    check_listing(c, &files);
    check_contents(c, files);
}

namespace {

// The progress line: drawn over itself on a terminal, else a line now and then.
struct Progress {
    // Guards the counters and the drawing, as step is called from several workers. total must be
    // set before the first call, since the end is recognised by done reaching it.
    std::mutex lock;
    size_t total = 0, done = 0, differ = 0;
    bool terminal = false, shown = false;
    std::chrono::steady_clock::time_point last{};
    size_t last_done = 0;

    void step(bool identical) {
        const std::lock_guard<std::mutex> hold(lock);
        ++done;
        differ += !identical;
        const auto now = std::chrono::steady_clock::now();
        const bool end = done == total;
        if (terminal) {
            // At most about ten redraws a second, but the last step is always drawn. The counters
            // are already updated, so a skipped redraw loses no run.
            if (!end && now - last < std::chrono::milliseconds(100)) return;
            std::fprintf(stderr, "\rexport: replayed %zu of %zu runs, %zu not identical", done,
                         total, differ);
            if (end) std::fputc('\n', stderr);
        } else {
            // About every tenth of the work, and at the end.
            if (!end && done - last_done < std::max<size_t>(1, total / 10)) return;
            std::fprintf(stderr, "export-dataset: replayed %zu of %zu runs, %zu not identical\n",
                         done, total, differ);
            last_done = done;
        }
        std::fflush(stderr);
        last = now;
    }
};

// What a replay that did not come out identical said: its message lines.
std::string said(const hostio::ProcessEnd& e) {
    // A program that never started has no output or status to quote, only the reason.
    if (!e.started) return e.error;
    std::string text;
    // Standard error comes first, so its messages head the text.
    for (const std::string* part : {&e.err, &e.out}) {
        size_t at = 0;
        while (at < part->size()) {
            // A last line without a newline ends at the end of the text.
            size_t eol = part->find('\n', at);
            if (eol == std::string::npos) eol = part->size();
            const std::string line = part->substr(at, eol - at);
            // Has to move on before the filter below, whose continue would otherwise meet the same
            // line for ever.
            at = eol + 1;
            // The lines that say what went wrong, not those every replay prints.
            if (line.rfind("replay: tracker ", 0) == 0 || line.rfind("replay: labyrinth ", 0) == 0)
                continue;
            text += (text.empty() ? "" : "\n    ") + hostio::printable(line, 300);
        }
    }
    if (e.signal)
        text += (text.empty() ? "" : "\n    ") + std::string("ended by signal ") +
                std::to_string(e.signal);
    // The bare status is used only when no line was kept and no signal ended the program.
    return text.empty() ? "status " + std::to_string(e.status) : text;
}

}  // namespace

void check_replays(Check* c) {
    std::vector<fs::path> sessions;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(hostio::fs_path(c->out_dir) / "data", ec))
        if (ends_with(hostio::utf8_path(e.path().filename()), "_session.json"))
            sessions.push_back(e.path());
    // Directory order is not defined, so sorting gives the workers the same sequence of sessions
    // each time.
    std::sort(sessions.begin(), sessions.end());
    Progress progress;
    progress.total = sessions.size();
    progress.terminal = hostio::standard_error_is_terminal();
    std::mutex lock;
    const auto start = std::chrono::steady_clock::now();
    parallel_for(sessions.size(), c->threads, [&](size_t i) {
        // Once a stop is asked for, the remaining sessions are passed over without being counted,
        // so c->replayed may end below the number of sessions.
        if (c->stop && *c->stop) return;
        std::vector<std::string> argv = {c->replayer};
        if (!c->archive_dir.empty()) argv.insert(argv.end(), {"--dir", c->archive_dir});
        argv.insert(argv.end(), {"--replay", hostio::utf8_path(sessions[i])});
        const hostio::ProcessEnd e = hostio::run_process(argv, 64u << 10);
        // Status 0 is the replay's "the same": identical, or as far as an unfinished or
        // incomplete record goes (it says which).
        const bool same = e.started && e.signal == 0 && e.status == 0;
        if (!same && c->stop && *c->stop) return;  // the signal stopped the replay too
        {
            // A different mutex from the one in Progress. It is released before the progress step,
            // so drawing does not hold up workers that have a result to store.
            const std::lock_guard<std::mutex> hold(lock);
            ++c->replayed;
            if (same) {
                ++c->identical;
            } else {
                std::string stem = hostio::utf8_path(sessions[i].filename());
                // Cannot run below zero, because only names with this ending were put in sessions.
                stem.resize(stem.size() - std::string("_session.json").size());
                c->not_identical.push_back({stem, said(e)});
            }
        }
        if (c->progress) progress.step(same);
    });
    // Wall time for the whole batch, not the sum of the single replays, which overlap when there
    // are several workers.
    c->replay_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Workers finish in any order, so the list is sorted to read the same from one run to the
    // next.
    std::sort(c->not_identical.begin(), c->not_identical.end());
}

}  // namespace exporter
