// A subject at the station: the Subject screen (the code checked against the study, a code
// that has runs already confirmed as a new session of that subject, an optional name that
// goes to the linking sheet only), then for each test of the subject's order the Ready
// screen, the test, and the Between screen; the End screen sums the session up.
#include <cstdio>
#include <regex>

#include "hostio/text.h"
#include "record/subject.h"
#include "station/codes.h"
#include "station/known_runs.h"
#include "station/linking_sheet.h"
#include "station/station.h"

namespace station {

namespace {

const Texts& T() {
    return state.texts;
}

std::string B(std::string_view utf8) {
    return bytes(state.texts, utf8);
}

// The key of the reason a code is refused, "" when it is taken.
std::string refusal(const std::string& code, const std::string& name) {
    const Study& st = state.study;
    std::string reason;
    if (!check_subject_code(st, code, &reason)) {
        if (code.empty()) return "station.reason.empty";
        if (!record::valid_subject_id(code)) return "station.reason.letters";
        try {
            if (!std::regex_match(code, std::regex(st.pattern, std::regex::ECMAScript)))
                return "station.reason.pattern";
        } catch (const std::regex_error&) {
            return "station.reason.pattern";
        }
        if (st.check_digit == CheckDigit::luhn && !luhn_valid(code))
            return "station.reason.check_digit";
        return "station.reason.digit";
    }
    if (st.names_in_results && name.empty()) return "station.reason.name";
    return "";
}

Page subject_page(const std::string& code, const std::string& name, const std::string& why) {
    const Study& st = state.study;
    Page p;
    p.name = "subject";
    p.f5 = true;
    add_title(p, T(), "station.title.subject");
    add(p, 2, kLabelCol, B(st.name.empty() ? st.file : st.name).substr(0, 76), kWhite);
    add_label(p, T(), 4, "station.label.code", "");
    p.fields.push_back({4, kValueCol, 22, code, false});
    std::string pattern = B(st.pattern);
    if (st.check_digit == CheckDigit::luhn) pattern += "  " + text(T(), "station.subject.luhn");
    add_label(p, T(), 5, "station.label.pattern", pattern, kGrey);
    if (st.ask_name) {
        add_label(p, T(), 7, "station.label.name", "");
        p.fields.push_back({7, kValueCol, 42, name, true});
        add_key(p, T(), 8, kValueCol, "station.subject.name_hint", kGrey);
    }
    if (!why.empty()) {
        add_key(p, T(), 11, kLabelCol, "station.subject.refused", kLightRed);
        add_key(p, T(), 12, kLabelCol, why, kLightRed);
        if (why == "station.reason.pattern") add(p, 13, kLabelCol, B(st.pattern), kLightRed);
    }
    add_key(p, T(), 24, kLabelCol, "station.subject.keys", kLightCyan);
    return p;
}

Page known_page(const KnownSubject& k, const std::string& label) {
    Page p;
    p.name = "subject_known";
    p.keys = "YJN";
    add_title(p, T(), "station.title.subject");
    add_label(p, T(), 2, "station.label.subject", B(k.code));
    add_label(p, T(), 4, "station.label.runs", std::to_string(k.runs));
    std::string sessions;
    for (const std::string& s : k.sessions) sessions += (sessions.empty() ? "" : ", ") + B(s);
    if (state.study.sessions) {
        add_label(p, T(), 5, "station.label.sessions", sessions);
        add_label(p, T(), 6, "station.label.session", B(label));
    }
    add_key(p, T(), 9, kLabelCol, "station.subject.again", kYellow);
    add_key(p, T(), 24, kLabelCol, "station.subject.again_keys", kLightCyan);
    return p;
}

// Makes the accepted code the subject's: session label, order, the linking sheet's row.
// false when the station must end (a screen could not be shown), *again when the operator
// wants to type another code.
bool accept(const std::string& code, const std::string& name, bool* again) {
    const std::vector<KnownSubject> known = known_subjects(state.study.records_dir);
    const KnownSubject* k = nullptr;
    int before = int(known.size());
    for (size_t i = 0; i < known.size(); ++i)
        if (known[i].code == code) k = &known[i], before = int(i);
    const std::string label = state.study.sessions ? next_session_label(k) : "";
    *again = false;
    if (k) {
        if (show(known_page(*k, label)) != Boot::answered) return false;
        if (screen.answer.key != "Y" && screen.answer.key != "J") {
            *again = true;
            return true;
        }
    }
    state.code = code;
    state.name = name;
    state.session_label = label;
    state.order = test_order(state.study, code, before);
    state.choices.clear();
    state.runs.clear();
    if (!name.empty()) {
        std::string why;
        if (!append_linking_row(state.config.station_dir, {code, name, local_date()}, &why))
            std::fprintf(stderr, "station: the linking sheet has no row for %s: %s\n", code.c_str(),
                         hostio::printable(why, 300).c_str());
    }
    return true;
}

}  // namespace

bool subject_loop() {
    std::string code, name, why;
    for (;;) {
        if (show(subject_page(code, name, why)) != Boot::answered) return false;
        const PageAnswer a = screen.answer;
        code = a.values.size() > 0 ? a.values[0] : "";
        name = a.values.size() > 1 ? a.values[1] : "";
        // Blanks at either end do not belong to a name.
        while (!name.empty() && name.back() == ' ') name.pop_back();
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        if (a.key == "Esc") return true;
        if (a.key == "F5") {
            if (!station_check()) return false;
            continue;
        }
        why = refusal(code, name);
        if (!why.empty()) continue;
        bool again = false;
        if (!accept(code, name, &again)) return false;
        if (again) continue;
        if (!run_visit()) return false;
        code.clear();
        name.clear();
    }
}

}  // namespace station
