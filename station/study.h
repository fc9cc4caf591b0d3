// The study file: the protocol a station runs, written by a researcher by hand in TOML
// (docs/station-folder.md gives its keys). Read once at the station's start; every problem
// in it is found at once, one line each, so the researcher fixes them in one go.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace station {

enum class Task { tracker, labyrinth };
enum class CheckDigit { none, luhn };
enum class OrderBy { fixed, parity, list };

// "tracker", "labyrinth": the program's name, as on its command line.
const char* task_name(Task task);

// One [[test]] table.
struct StudyTest {
    Task task = Task::tracker;
    int level = 1;          // tracker 1-9, labyrinth 1-17
    int mode = 1;           // tracker 1 or 2; 1 for the labyrinth, which has none
    bool practice = false;  // recorded as acq-practice, kept apart from scored runs
    bool repeat = false;    // may appear twice in one order
    int line = 0;           // line of its [[test]] header in the file
};

struct Study {
    std::string file;    // the path as given
    std::string bytes;   // the file's bytes as read (UTF-8: TOML allows nothing else)
    std::string sha256;  // SHA-256 of bytes, 64 lowercase hexadecimal digits

    // [study]
    std::string name, description, license;
    std::vector<std::string> authors;
    std::string language = "ru";
    std::string machine = "native";
    std::string records = "records";  // as written
    std::string records_dir;          // records, relative to the study file's folder
    bool names_in_results = false;    // the typed name, not the code, is the name argument
    bool sessions = false;            // each visit of a subject is ses-1, ses-2, ...

    // [subject]
    std::string pattern = "[A-Za-z0-9]{1,64}";  // ECMAScript; the whole code must match
    CheckDigit check_digit = CheckDigit::none;
    bool ask_name = false;  // the Subject screen has a name field (names_in_results needs it)

    // [display]: all three or none; 0 when the file has none.
    bool has_display = false;
    double screen_width_mm = 0;   // width of the visible 640 x 350 picture
    double screen_height_mm = 0;  // its height
    double viewing_distance_mm = 0;

    std::vector<StudyTest> tests;  // in the file's order; at least one

    // [order]: by = "fixed" has no lists (the tests as listed); "parity" has two (an even
    // last digit of the code picks lists[0], an odd one lists[1]); "list" has one or more
    // (the i-th new subject, counted from 0, gets lists[i % n]). Entries are 1-based
    // positions in tests.
    OrderBy order_by = OrderBy::fixed;
    std::vector<std::vector<int>> lists;
};

// Reads and checks the study file at `path`. `languages`: the language codes a study may
// name (the station passes those it finds, languages::available()); machine profiles are
// checked against the virtual PC's own list. true with *study filled when the file has no
// problem; else false with every problem appended to *errors as "FILE:LINE: problem"
// (FILE as `path` was given; LINE 1-based, 0 only for a file that cannot be read at all:
// then "FILE: problem"). A TOML syntax error stops the reading at that error (the parser
// cannot go on past it); every other problem is reported, all of them.
bool load_study(const std::string& path, const std::vector<std::string>& languages, Study* study,
                std::vector<std::string>* errors);

// The same over text already read (for tests and for the form that writes a study file):
// `path` names the file in messages and places records_dir.
bool parse_study(const std::string& path, std::string_view bytes,
                 const std::vector<std::string>& languages, Study* study,
                 std::vector<std::string>* errors);

// The subject's tests for `code`, as 1-based positions in study.tests, in the order they
// are run. `subjects_before`: how many subjects the study had when this code was new (used
// by OrderBy::list only). A code must have passed check_subject_code() (codes.h), which
// for OrderBy::parity makes sure it holds a digit.
std::vector<int> test_order(const Study& study, std::string_view code, int subjects_before);

}  // namespace station
