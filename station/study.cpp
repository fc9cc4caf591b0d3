/*
 * Turns the text of a TOML study file into a Study and later picks the order in which a subject
 * takes its tests. load_study reads the bytes and hands them to parse_study, which parses them and
 * lets read_root pass each top-level table to a reader of its own. The readers share one Reader,
 * so a bad value is noted with its line and reading goes on, and one pass can report several
 * problems. The caller's Study is replaced only when no problem was found. test_order works on
 * such a finished Study and returns 1-based test positions, the same numbering the [order] lists
 * use.
 */
#include "station/study.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "hostio/files.h"
#include "pc/cost.h"
#include "record/sha256.h"

namespace station {

namespace {

// A study file is a page or two of text; anything far larger is not one.
constexpr size_t kMaxStudyBytes = 1 << 20;

// The highest level a [[test]] may ask for, by task; read_test_table uses these both for the range
// check and for the wording of its messages.
constexpr int kTrackerLevels = 9;
constexpr int kLabyrinthLevels = 17;

// One reading of a study file: where problems go.
struct Reader {
    // The path as given, put before each problem; sort_by_line skips exactly this many characters
    // to find the line number.
    std::string file;
    // May be null: problems then only clear `ok`, and the caller learns nothing but the failure.
    std::vector<std::string>* errors;
    // Goes from true to false and is not set back, so one problem anywhere makes parse_study
    // refuse the file.
    bool ok = true;
};

// Notes a problem without stopping the reading. The form "FILE:LINE: text" is read back by
// sort_by_line, so the two must change together.
void problem(Reader& r, const toml::source_region& at, const std::string& text) {
    r.ok = false;
    if (r.errors) r.errors->push_back(r.file + ":" + std::to_string(at.begin.line) + ": " + text);
}

std::string in_quotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A handler for each key a table may hold; any other key is a problem.
using KeyHandlers = std::map<std::string, std::function<void(const toml::node&)>, std::less<>>;

// Calls the handlers in the table's own order, which is sorted by key and not the order of the
// file. A handler must not count on another key having been read; where one value depends on
// another, the callers keep the node and look at it after this returns.
void read_keys(Reader& r, const toml::table& table, const std::string& where,
               const KeyHandlers& handlers) {
    for (auto&& [key, node] : table) {
        const auto found = handlers.find(key.str());
        if (found != handlers.end()) {
            found->second(node);
            continue;
        }
        // The handler map is itself sorted, so the hint lists the keys alphabetically: for [order]
        // it reads "by, lists".
        std::string known;
        for (const auto& [name, handler] : handlers) known += (known.empty() ? "" : ", ") + name;
        problem(r, key.source(),
                "unknown key " + in_quotes(key.str()) + " in " + where + " (it may hold " + known +
                    ")");
    }
}

// A string; an empty one only where `empty` allows it (a description left blank).
void read_string(Reader& r, const toml::node& node, const std::string& what, std::string* out,
                 bool empty = false) {
    // On a problem *out keeps what it held. Callers that pass a fresh string can therefore take an
    // empty result to mean that the problem has been reported already.
    if (const auto* s = node.as_string()) {
        if (s->get().empty() && !empty)
            problem(r, node.source(), what + " is empty");
        else
            *out = s->get();
    } else {
        problem(r, node.source(), what + " must be a string (in quotes)");
    }
}

void read_bool(Reader& r, const toml::node& node, const std::string& what, bool* out) {
    if (const auto* b = node.as_boolean())
        *out = b->get();
    else
        problem(r, node.source(), what + " must be true or false");
}

// An integer from `low` to `high`; `range` says which in the message.
void read_int(Reader& r, const toml::node& node, const std::string& what, int low, int high,
              const std::string& range, int* out) {
    // TOML keeps integers and floats apart, so 2.0 is refused here although its value is whole.
    const auto* i = node.as_integer();
    if (!i) {
        problem(r, node.source(), what + " must be a whole number (" + range + ")");
        return;
    }
    // Compared in the 64 bits of a TOML integer, before the cast to int: 4294967297 is refused
    // here, where a cast made first could turn it into 1.
    if (i->get() < low || i->get() > high) {
        problem(r, node.source(),
                what + " " + std::to_string(i->get()) + " is not possible (" + range + ")");
        return;
    }
    *out = int(i->get());
}

// A length in millimetres: a number above 0 (whole or with decimals).
void read_mm(Reader& r, const toml::node& node, const std::string& what, double* out) {
    // A whole 520 and a decimal 520.5 arrive as different TOML types, so both are tried before the
    // value is refused.
    double v = 0;
    if (const auto* i = node.as_integer())
        v = double(i->get());
    else if (const auto* f = node.as_floating_point())
        v = f->get();
    else {
        problem(r, node.source(), what + " must be a number of millimetres");
        return;
    }
    // TOML can write inf and nan as floats. The test for finiteness is needed because nan <= 0 is
    // false and would let nan through.
    if (!std::isfinite(v) || v <= 0) {
        problem(r, node.source(), what + " must be a number of millimetres above 0");
        return;
    }
    *out = v;
}

// One of `words`, as the value of an enum.
template <typename E>
bool read_word(Reader& r, const toml::node& node, const std::string& what,
               const std::vector<std::pair<const char*, E>>& words, E* out) {
    // Built before the match, for the message alone: for check_digit it reads "none" or "luhn",
    // with the quotes.
    std::string list;
    for (const auto& [word, value] : words) list += (list.empty() ? "" : " or ") + in_quotes(word);
    const auto* s = node.as_string();
    if (s)
        for (const auto& [word, value] : words)
            if (s->get() == word) {
                *out = value;
                return true;
            }
    // Reached both for a value that is no string and for a word not in the list. *out keeps its
    // default, and the false result tells the caller not to rely on it.
    problem(r, node.source(), what + " must be " + list);
    return false;
}

void read_authors(Reader& r, const toml::node& node, Study* study) {
    const auto* array = node.as_array();
    if (!array) {
        problem(r, node.source(), "[study] authors must be a list of strings, [\"A. Name\", ...]");
        return;
    }
    // The list in the file replaces what was there; it does not add to it.
    study->authors.clear();
    for (const toml::node& author : *array) {
        std::string name;
        read_string(r, author, "[study] authors: an author", &name);
        // An author that is empty or not a string was reported by read_string and is left out
        // here.
        if (!name.empty()) study->authors.push_back(name);
    }
}

void read_language(Reader& r, const toml::node& node, const std::vector<std::string>& languages,
                   Study* study) {
    std::string code;
    read_string(r, node, "[study] language", &code);
    if (code.empty()) return;
    std::vector<std::string> known = languages;
    // Russian is accepted whether or not it is among the given languages. It is added only when
    // absent, so that the message does not name it twice.
    if (std::find(known.begin(), known.end(), "ru") == known.end()) known.push_back("ru");
    std::sort(known.begin(), known.end());
    if (std::find(known.begin(), known.end(), code) != known.end()) {
        study->language = code;
        return;
    }
    std::string list;
    for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
    problem(r, node.source(),
            "[study] language " + in_quotes(code) + " has no translation file (there are " + list +
                ")");
}

void read_machine(Reader& r, const toml::node& node, Study* study) {
    std::string name;
    read_string(r, node, "[study] machine", &name);
    // Empty here means that read_string has already reported the value; a second message about an
    // unknown profile would only repeat it.
    if (name.empty()) return;
    if (pc::find_profile(name))
        study->machine = name;
    else
        problem(r, node.source(),
                "[study] machine " + in_quotes(name) + " is not a machine profile (" +
                    pc::profile_names() + ")");
}

void read_study_table(Reader& r, const toml::table& t, const std::vector<std::string>& languages,
                      Study* s) {
    const std::string w = "[study] ";
    // The handlers capture locals by reference, which holds because read_keys calls them before it
    // returns and keeps none of them.
    read_keys(
        r, t, "[study]",
        {
            {"name", [&](const toml::node& n) { read_string(r, n, w + "name", &s->name); }},
            {"description",
             [&](const toml::node& n) {
                 read_string(r, n, w + "description", &s->description, true);
             }},
            {"authors", [&](const toml::node& n) { read_authors(r, n, s); }},
            {"license",
             [&](const toml::node& n) { read_string(r, n, w + "license", &s->license, true); }},
            {"language", [&](const toml::node& n) { read_language(r, n, languages, s); }},
            {"machine", [&](const toml::node& n) { read_machine(r, n, s); }},
            {"records",
             [&](const toml::node& n) { read_string(r, n, w + "records", &s->records); }},
            {"names_in_results",
             [&](const toml::node& n) {
                 read_bool(r, n, w + "names_in_results", &s->names_in_results);
             }},
            {"sessions",
             [&](const toml::node& n) { read_bool(r, n, w + "sessions", &s->sessions); }},
        });
    // Only a missing key is reported here. A name that is present but empty, or not a string, has
    // had its message from read_string.
    if (s->name.empty() && !t.contains("name"))
        problem(r, t.source(), "[study] has no name (name = \"...\")");
}

void read_pattern(Reader& r, const toml::node& node, Study* study) {
    std::string pattern;
    read_string(r, node, "[subject] pattern", &pattern);
    if (pattern.empty()) return;
    try {
        // Compiled only as a trial: the constructor throws on a bad expression, and then the
        // pattern is not stored. The Study keeps the text, not the compiled object.
        std::regex check(pattern, std::regex::ECMAScript);
        study->pattern = pattern;
    } catch (const std::regex_error& e) {
        problem(r, node.source(),
                "[subject] pattern " + in_quotes(pattern) +
                    " is not a regular expression (ECMAScript): " + e.what());
    }
}

void read_subject_table(Reader& r, const toml::table& t, Study* s) {
    const std::vector<std::pair<const char*, CheckDigit>> digits = {{"none", CheckDigit::none},
                                                                    {"luhn", CheckDigit::luhn}};
    read_keys(
        r, t, "[subject]",
        {
            {"pattern", [&](const toml::node& n) { read_pattern(r, n, s); }},
            {"check_digit",
             [&](const toml::node& n) {
                 read_word(r, n, "[subject] check_digit", digits, &s->check_digit);
             }},
            {"ask_name",
             [&](const toml::node& n) { read_bool(r, n, "[subject] ask_name", &s->ask_name); }},
        });
}

void read_display_table(Reader& r, const toml::table& t, Study* s) {
    // The keys seen in the table, whether or not their values were good.
    std::vector<std::string> given;
    auto length = [&](const char* key, double* out) {
        // `key` and `out` are captured by value because they are parameters of the outer lambda,
        // which has returned by the time the handler runs; `r` and `given` outlive it and are
        // captured by reference.
        return [&r, &given, key, out](const toml::node& n) {
            given.push_back(key);
            read_mm(r, n, std::string("[display] ") + key, out);
        };
    };
    read_keys(r, t, "[display]",
              {
                  {"screen_width_mm", length("screen_width_mm", &s->screen_width_mm)},
                  {"screen_height_mm", length("screen_height_mm", &s->screen_height_mm)},
                  {"viewing_distance_mm", length("viewing_distance_mm", &s->viewing_distance_mm)},
              });
    // A TOML table cannot hold a key twice, so three entries mean all three sizes. A size with a
    // bad value counts as given: it gets the message from read_mm, and is not also said to be
    // missing.
    if (given.size() == 3) {
        s->has_display = true;
        return;
    }
    std::string missing;
    for (const char* key : {"screen_width_mm", "screen_height_mm", "viewing_distance_mm"})
        if (std::find(given.begin(), given.end(), key) == given.end())
            missing += (missing.empty() ? "" : ", ") + std::string(key);
    problem(r, t.source(),
            "[display] lacks " + missing + ": give all three sizes or leave [display] out");
    s->screen_width_mm = s->screen_height_mm = s->viewing_distance_mm = 0;
}

// One [[test]] table; `number` is its 1-based position.
void read_test_table(Reader& r, const toml::table& t, int number, Study* s) {
    const std::string w = "[[test]] " + std::to_string(number) + ": ";
    StudyTest test;
    test.line = int(t.source().begin.line);
    const std::vector<std::pair<const char*, Task>> tasks = {{"tracker", Task::tracker},
                                                             {"labyrinth", Task::labyrinth}};
    // "level" and "mode" sort before "task", so their handlers run before the task is known. They
    // only keep the nodes, which belong to the parsed root, and the values are read further down.
    const toml::node *level = nullptr, *mode = nullptr;
    // Two flags, to tell a missing task from one that is present but not recognised, which
    // read_word has already reported.
    bool has_task = false, task_known = false;
    read_keys(
        r, t, "[[test]]",
        {
            {"task",
             [&](const toml::node& n) {
                 has_task = true;
                 task_known = read_word(r, n, w + "task", tasks, &test.task);
             }},
            {"level", [&](const toml::node& n) { level = &n; }},
            {"mode", [&](const toml::node& n) { mode = &n; }},
            {"practice",
             [&](const toml::node& n) { read_bool(r, n, w + "practice", &test.practice); }},
            {"repeat", [&](const toml::node& n) { read_bool(r, n, w + "repeat", &test.repeat); }},
        });
    if (!has_task) problem(r, t.source(), w + "no task (task = \"tracker\" or \"labyrinth\")");
    const bool tracker = test.task == Task::tracker;
    const int levels = tracker ? kTrackerLevels : kLabyrinthLevels;
    const std::string range =
        std::string("the ") + task_name(test.task) + "'s levels are 1 to " + std::to_string(levels);
    // A level is judged only against a known task: 12 fits the labyrinth's 17 levels but not the
    // tracker's 9. After an unrecognised task the value is left unread, so that one mistake does
    // not bring a second, misleading message.
    if (!level)
        problem(r, t.source(), w + "no level (" + range + ")");
    else if (task_known)
        read_int(r, *level, w + "level", 1, levels, range, &test.level);
    // With an unrecognised task the mode is still held to 1 or 2, the only values a mode can have;
    // a known labyrinth refuses the key whatever its value.
    if (mode && (tracker || !task_known))
        read_int(r, *mode, w + "mode", 1, 2, "the tracker's modes are 1 and 2", &test.mode);
    else if (mode)
        problem(r, mode->source(), w + "the labyrinth has no mode");
    // Added even when it has problems, so that later tests keep their positions. If the second of
    // three tables is bad, an [order] list [1, 2, 3] is still checked against three tests.
    s->tests.push_back(test);
}

void read_tests(Reader& r, const toml::node& node, Study* s) {
    const auto* array = node.as_array();
    // The check also makes sure that each element is a table, which the unchecked as_table() below
    // relies on.
    if (!array || !array->is_array_of_tables()) {
        problem(r, node.source(), "test must be [[test]] tables, one for each test");
        return;
    }
    int number = 0;
    for (const toml::node& t : *array) read_test_table(r, *t.as_table(), ++number, s);
}

// One of [order]'s lists: 1-based positions of tests that exist, each once unless the test
// may repeat.
void read_list(Reader& r, const toml::node& node, const std::string& what, const Study& s,
               std::vector<int>* out) {
    const auto* array = node.as_array();
    if (!array || array->empty()) {
        problem(r, node.source(), what + " must be a list of test numbers, [1, 2]");
        return;
    }
    const int count = int(s.tests.size());
    for (const toml::node& entry : *array) {
        int position = 0;
        read_int(r, entry, what + ": a test", 1, std::max(count, 1),
                 "the study has " + std::to_string(count) + " [[test]] tables, numbered from 1",
                 &position);
        // 0 lies below the allowed range, so it still stands here only when read_int refused the
        // entry, which is then left out of the list.
        if (position == 0) continue;
        const StudyTest& test = s.tests[size_t(position - 1)];
        // Counted before the entry is added, and compared with exactly 1 so that the message comes
        // once: for [2, 2, 2] the counts are 0, 1 and 2, and only the second entry is reported.
        if (std::count(out->begin(), out->end(), position) == 1 && !test.repeat)
            problem(r, entry.source(),
                    what + " names test " + std::to_string(position) +
                        " twice: give that [[test]] repeat = true if it is meant to run again");
        out->push_back(position);
    }
}

void read_lists(Reader& r, const toml::node& node, Study* s) {
    const auto* array = node.as_array();
    if (!array) {
        problem(r, node.source(), "[order] lists must be a list of lists, [[1, 2], [2, 1]]");
        return;
    }
    s->lists.clear();
    for (size_t i = 0; i < array->size(); ++i) {
        std::vector<int> list;
        // The index in the message counts from 0, so the first list is lists[0], while the test
        // numbers inside a list count from 1.
        read_list(r, (*array)[i], "[order] lists[" + std::to_string(i) + "]", *s, &list);
        // A list with bad entries is added too, so the number of lists that read_order_table
        // checks matches what the file holds.
        s->lists.push_back(list);
    }
}

// [order] is read after the tests, which its lists name.
void read_order_table(Reader& r, const toml::table& t, Study* s) {
    const std::vector<std::pair<const char*, OrderBy>> ways = {
        {"fixed", OrderBy::fixed}, {"parity", OrderBy::parity}, {"list", OrderBy::list}};
    // Records that the key is present, which the number of lists cannot tell: `lists = []` beside
    // by = "fixed" is still a problem.
    const toml::node* lists = nullptr;
    read_keys(
        r, t, "[order]",
        {
            {"by", [&](const toml::node& n) { read_word(r, n, "[order] by", ways, &s->order_by); }},
            {"lists",
             [&](const toml::node& n) {
                 lists = &n;
                 read_lists(r, n, s);
             }},
        });
    // Problems between the two keys point at the lists where there are some, otherwise at the
    // table.
    const toml::source_region& at = lists ? lists->source() : t.source();
    const size_t n = s->lists.size();
    if (s->order_by == OrderBy::fixed && lists)
        problem(r, at, "[order] by = \"fixed\" runs the tests as listed: it takes no lists");
    // Exactly two, because test_order takes the first list for an even code and the second for an
    // odd one.
    if (s->order_by == OrderBy::parity && n != 2)
        problem(r, at,
                "[order] by = \"parity\" needs two lists (even codes, odd codes), not " +
                    std::to_string(n));
    if (s->order_by == OrderBy::list && n == 0)
        problem(r, at, "[order] by = \"list\" needs one list or more, [[1, 2], [2, 1]]");
}

// A rule across two tables, so it can be checked only after both [study] and [subject] have been
// read.
void read_names_rule(Reader& r, const toml::table& root, const Study& s) {
    if (!s.names_in_results || s.ask_name) return;
    const toml::node* node = root.at_path("study.names_in_results").node();
    problem(r, node ? node->source() : root.source(),
            "[study] names_in_results = true needs [subject] ask_name = true: the name is typed "
            "on the Subject screen");
}

// Reads each table into *s with its problems; `root` parsed without a syntax error.
void read_root(Reader& r, const toml::table& root, const std::vector<std::string>& languages,
               Study* s) {
    // "order" sorts before "test", so its handler runs while the tests are still unread. It only
    // keeps the table, and read_order_table follows once read_keys has returned.
    const toml::table* order = nullptr;
    auto table = [&](const std::string& name, const toml::node& n) -> const toml::table* {
        if (const auto* t = n.as_table()) return t;
        problem(r, n.source(), name + " must be a table, [" + name + "]");
        return nullptr;
    };
    read_keys(r, root, "the study file",
              {
                  {"study",
                   [&](const toml::node& n) {
                       if (const auto* t = table("study", n)) read_study_table(r, *t, languages, s);
                   }},
                  {"subject",
                   [&](const toml::node& n) {
                       if (const auto* t = table("subject", n)) read_subject_table(r, *t, s);
                   }},
                  {"display",
                   [&](const toml::node& n) {
                       if (const auto* t = table("display", n)) read_display_table(r, *t, s);
                   }},
                  {"test", [&](const toml::node& n) { read_tests(r, n, s); }},
                  {"order", [&](const toml::node& n) { order = table("order", n); }},
              });
    toml::source_region first;
    first.begin.line = 1;
    if (!root.contains("study")) problem(r, first, "the study file has no [study] table");
    if (!root.contains("test"))
        problem(r, first, "the study file has no test: add [[test]] tables");
    if (order) read_order_table(r, *order, s);
    read_names_rule(r, root, *s);
}

// Problems "FILE:LINE: ..." in the order of their lines (the same line: as found).
void sort_by_line(const std::string& file, std::vector<std::string>::iterator begin,
                  std::vector<std::string>::iterator end) {
    // Skips the path and its colon by length, not by searching for a colon, so a path that holds
    // one does no harm. From "s.toml:12: text" atol starts at "12: text" and stops after 12. Each
    // entry in the range must begin with `file`.
    auto line = [&](const std::string& e) { return std::atol(e.c_str() + file.size() + 1); };
    std::stable_sort(begin, end,
                     [&](const std::string& a, const std::string& b) { return line(a) < line(b); });
}

}  // namespace

// Gives the same words that read_test_table accepts for `task`.
const char* task_name(Task task) {
    return task == Task::tracker ? "tracker" : "labyrinth";
}

// Appends problems to *errors, which may be null, and leaves *study untouched when it returns
// false. The reading fills a local Study that is moved out at the end.
bool parse_study(const std::string& path, std::string_view bytes,
                 const std::vector<std::string>& languages, Study* study,
                 std::vector<std::string>* errors) {
    Reader r{path, errors};
    // Entries the caller already had stay in front and unsorted: they need not begin with this
    // path, which sort_by_line depends on.
    const size_t before = errors ? errors->size() : 0;
    Study s;
    s.file = path;
    s.bytes = std::string(bytes);
    // Taken over the raw bytes and not the parsed values, so a change to a comment or a space in
    // the file changes it as well.
    s.sha256 = record::hex(record::sha256(bytes));
    toml::table root;
    try {
        root = toml::parse(bytes, path);
    } catch (const toml::parse_error& e) {
        // A syntax error leaves no table to read, so it is reported alone.
        problem(r, e.source(), std::string(e.description()));
        return false;
    }
    read_root(r, root, languages, &s);
    if (!r.ok) {
        // toml++ gives a table's keys in sorted order: the problems are put back in the
        // file's order.
        if (errors) sort_by_line(path, errors->begin() + std::ptrdiff_t(before), errors->end());
        return false;
    }
    // A relative records folder is taken from the study file's folder and not from the working
    // directory: "studies/a.toml" with records "out" gives "studies/out". An absolute one is kept,
    // and so is one beside a bare "a.toml", whose parent path is empty.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    s.records_dir = folder.empty() || std::filesystem::path(s.records).is_absolute()
                        ? s.records
                        : (folder / s.records).string();
    *study = std::move(s);
    return true;
}

bool load_study(const std::string& path, const std::vector<std::string>& languages, Study* study,
                std::vector<std::string>* errors) {
    std::string bytes, error;
    // No line number here: the failure concerns the file as a whole, so the message is passed on
    // as it came.
    if (!hostio::read_regular(path, kMaxStudyBytes, &bytes, &error)) {
        if (errors) errors->push_back(error);
        return false;
    }
    return parse_study(path, bytes, languages, study, errors);
}

std::vector<int> test_order(const Study& study, std::string_view code, int subjects_before) {
    // Also taken when there are no lists, whatever order_by says, so below this point there is at
    // least one list for the indexing and for the remainder.
    if (study.order_by == OrderBy::fixed || study.lists.empty()) {
        std::vector<int> all;
        for (size_t i = 0; i < study.tests.size(); ++i) all.push_back(int(i) + 1);
        return all;
    }
    if (study.order_by == OrderBy::parity) {
        // The last digit decides, wherever it stands: "A12B" ends in 2 and is even, "S07" is odd.
        // A code without a digit counts as even.
        const auto digit =
            std::find_if(code.rbegin(), code.rend(), [](char c) { return c >= '0' && c <= '9'; });
        const bool odd = digit != code.rend() && (*digit - '0') % 2 == 1;
        // An odd code falls back to the first list when there is only one.
        return study.lists[odd && study.lists.size() > 1 ? 1 : 0];
    }
    const size_t n = study.lists.size();
    // Takes the lists in turn: with three lists and 4 subjects before, 4 % 3 = 1 gives the second.
    // A negative count is taken as 0, since the cast to size_t would make it a huge number.
    return study.lists[size_t(std::max(subjects_before, 0)) % n];
}

}  // namespace station
