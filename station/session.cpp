// One subject's session: for each test of the order, the Ready screen (the test starts on
// the operator's key only, which the test never sees), the test, the Between screen (what
// happened and the operator's choice), and at the end the End screen.
#include <algorithm>
#include <cstdio>

#include "record/record.h"
#include "station/station.h"

namespace station {

namespace {

const Texts& T() {
    return state.texts;
}

std::string B(std::string_view utf8) {
    return bytes(state.texts, utf8);
}

const StudyTest& test_at(int place) {
    return state.study.tests[size_t(state.order[size_t(place - 1)] - 1)];
}

std::string test_words(int place) {
    return test_words(test_at(place));
}

// The subject and the test, rows 2 to 4.
void add_heading(Page& p, int place) {
    add_label(p, T(), 2, "station.label.subject", B(state.code));
    if (!state.session_label.empty())
        add_label(p, T(), 3, "station.label.session", B(state.session_label));
    if (place > 0)
        add_label(p, T(), 4, "station.label.test",
                  std::to_string(place) + " / " + std::to_string(state.order.size()) + ":  " +
                      test_words(place));
}

Page ready_page(int place) {
    Page p;
    p.name = "ready";
    p.keys = "34";
    add_title(p, T(), "station.title.ready");
    add_heading(p, place);
    add_key(p, T(), 8, kLabelCol, "station.ready.text", kWhite);
    if (test_at(place).practice) add_key(p, T(), 12, kLabelCol, "station.ready.practice", kYellow);
    add_key(p, T(), 24, kLabelCol, "station.ready.keys", kLightCyan);
    return p;
}

// The results line without its name field (the first 30 columns): what the test scored.
std::string results_tail(const std::string& line) {
    std::string s = B(line);
    s = s.size() > 30 ? s.substr(30) : std::string();
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

uint8_t end_colour(const std::string& end) {
    if (end == "completed") return kLightGreen;
    if (end == "esc") return kYellow;
    return kLightRed;
}

std::string end_words(const std::string& end) {
    const std::string key = "station.end." + end;
    const std::string& s = text(T(), key);
    return s.empty() ? text(T(), "station.end.failed") : s;
}

Page between_page(const TestRun& run) {
    Page p;
    p.name = "between";
    p.keys = "1234";
    add_title(p, T(), "station.title.between");
    add_heading(p, run.place);
    add_label(p, T(), 6, "station.label.outcome", end_words(run.end), end_colour(run.end));
    if (!run.message.empty() && run.end != "completed")
        add_wrapped(p, 7, kValueCol, kColumns - kValueCol, B(run.message), 2, kLightRed);
    const std::string tail = results_tail(run.results_line);
    add_label(p, T(), 9, "station.label.results",
              tail.empty() ? text(T(), "station.word.none") : tail);
    add_label(p, T(), 10, "station.label.page", "");
    if (run.page.empty())
        add(p, 10, kValueCol, text(T(), "station.word.none"), kWhite);
    else
        add_wrapped(p, 10, kValueCol, kColumns - kValueCol, B(run.page), 3, kWhite);
    add_key(p, T(), 15, kLabelCol + 2, "station.between.choices", kWhite);
    if (run.place == int(state.order.size()))
        add_key(p, T(), 20, kLabelCol, "station.between.last", kYellow);
    add_key(p, T(), 24, kLabelCol, "station.between.keys", kLightCyan);
    return p;
}

Page end_page() {
    Page p;
    p.name = "end";
    add_title(p, T(), "station.title.end");
    add_heading(p, 0);
    add(p, 5, kLabelCol, text(T(), "station.label.runs_done"), kGrey);
    if (state.runs.empty()) add(p, 6, kLabelCol + 2, text(T(), "station.word.none"), kWhite);
    // Each run on three rows: the test, how it ended with its results, its page.
    int row = 6;
    for (size_t i = 0; i < state.runs.size() && row + 2 < 23; ++i) {
        const TestRun& r = state.runs[i];
        add(p, row++, kLabelCol + 2, std::to_string(r.place) + ". " + test_words(r.place), kWhite);
        const std::string tail = results_tail(r.results_line);
        add(p, row++, kLabelCol + 5, end_words(r.end) + (tail.empty() ? "" : "    " + tail),
            end_colour(r.end));
        const std::string page = r.page.empty() ? text(T(), "station.word.none") : B(r.page);
        // A long path keeps its end, the page's own name.
        const size_t room = size_t(kColumns - kLabelCol - 5);
        add(p, row++, kLabelCol + 5,
            page.size() > room ? "..." + page.substr(page.size() - room + 3) : page, kDarkGrey);
    }
    if (row + 2 >= 23 && state.runs.size() > 5) add(p, 22, kLabelCol + 2, "...", kWhite);
    add_key(p, T(), 24, kLabelCol, "station.end.keys", kLightCyan);
    return p;
}

// The choice made after a run goes into that run's own session file too: the last run of a
// session has no later run to carry it.
void keep_choice(const TestRun& run, const std::string& word) {
    if (run.stem.empty()) return;
    std::string error;
    if (!record::set_station_choice(state.study.records_dir, run.stem, word, &error))
        std::fprintf(stderr, "station: the choice after %s was not kept: %s\n", run.stem.c_str(),
                     error.c_str());
}

}  // namespace

// Each test in turn, then the End screen; false when the station must end.
bool run_visit() {
    size_t place = 1;
    while (place <= state.order.size()) {
        if (show(ready_page(int(place))) != Boot::answered) return false;
        const std::string key = screen.answer.key;
        if (key == "3" || key == "4") {
            state.choices.push_back({int(place), key == "3" ? "skip" : "end"});
            if (key == "4") break;
            ++place;
            continue;
        }
        if (key != "Enter") continue;  // Esc: the Ready screen stays
        TestRun run = run_test(int(place), state.order[place - 1]);
        state.runs.push_back(run);
        // Only a choice ends the Between screen (Enter and Esc leave it as it is).
        std::string choice;
        do {
            if (show(between_page(run)) != Boot::answered) return false;
            choice = screen.answer.key;
        } while (choice.size() != 1);
        const char* const kChoices[] = {"go_on", "repeat", "skip", "end"};
        const std::string word = kChoices[std::min<size_t>(size_t(choice[0] - '1'), 3)];
        state.choices.push_back({int(place), word});
        keep_choice(run, word);
        if (word == "go_on") {
            ++place;
        } else if (word == "skip") {
            place += 2;
        } else if (word == "end") {
            break;
        }
    }
    return show(end_page()) == Boot::answered;
}

}  // namespace station
