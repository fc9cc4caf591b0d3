/*
 * Asks for a study's name, language, tests and file name on one screen and writes a study file
 * from the answers. The values travel as one vector whose positions the functions share: 0 the
 * name, 1 the language, 2 to 5 the tests, 6 the file. A refused value or a failed write brings the
 * form back with the same values and a reason, so the loop ends on a written file, on Esc or when
 * the screen is not answered.
 */
#include "station/form.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "hostio/files.h"
#include "hostio/text.h"
#include "station/station.h"

namespace station {

namespace {

// Also sets the file name's place in the values, 2 + kTests. The starting values in study_form()
// are listed by hand and must keep the same count, and the hint on row 13 leaves room for five
// test rows from row 8.
constexpr int kTests = 4;

// A test as the form takes it: T3 (tracking, level 3), T3M2 (mode 2), L5 (labyrinth, level
// 5); "" for none. The study file's lines for it, or "" with the field refused.
std::string test_table(const std::string& field, bool* ok) {
    *ok = true;
    // An empty field is accepted and adds no test, so callers must look at *ok, not at the text,
    // to spot a refusal.
    if (field.empty()) return "";
    *ok = false;
    const char task = field[0];
    size_t at = 1;
    int level = 0, mode = 1;
    // Reading stops once the level reaches 100, which keeps a long run of digits from overflowing;
    // what is left over is refused below.
    while (at < field.size() && std::isdigit(static_cast<unsigned char>(field[at])) && level < 100)
        level = level * 10 + (field[at++] - '0');
    // The mode must be the last two characters: "T3M2" has `at` at 2 and a size of 4. "T3M3" and
    // "L5M2" keep their tail unread and are refused.
    if (task == 'T' && at + 2 == field.size() && field[at] == 'M' &&
        (field[at + 1] == '1' || field[at + 1] == '2'))
        mode = field[at + 1] - '0', at += 2;
    if (at != field.size()) return "";
    // A letter without digits leaves level at 0 and fails the lower bound here or in the
    // labyrinth's check.
    if (task == 'T' && level >= 1 && level <= 9) {
        *ok = true;
        return "[[test]]\ntask = \"tracker\"\nlevel = " + std::to_string(level) +
               "\nmode = " + std::to_string(mode) + "\n";
    }
    if (task == 'L' && level >= 1 && level <= 17) {
        *ok = true;
        return "[[test]]\ntask = \"labyrinth\"\nlevel = " + std::to_string(level) + "\n";
    }
    return "";
}

Page form_page(const std::vector<std::string>& values, const std::string& why) {
    const Texts& t = state.texts;
    Page p;
    p.name = "form";
    add_title(p, t, "station.title.form");
    add_key(p, t, 2, kLabelCol, "station.form.intro", kWhite);
    add_label(p, t, 5, "station.form.name", "");
    // Answers are read back by position, so the fields must be added in the order of `values`.
    p.fields.push_back({5, kValueCol, 42, values[0], true});
    add_label(p, t, 6, "station.form.language", "");
    p.fields.push_back({6, kValueCol, 4, values[1], false});
    for (int i = 0; i < kTests; ++i) {
        add(p, 8 + i, kLabelCol, text(t, "station.form.test") + " " + std::to_string(i + 1), kGrey);
        p.fields.push_back({8 + i, kValueCol, 6, values[size_t(2 + i)], false});
    }
    add_key(p, t, 13, kLabelCol, "station.form.hint", kGrey);
    add_label(p, t, 17, "station.form.file", "");
    p.fields.push_back({17, kValueCol, 42, values[2 + kTests], true});
    if (!why.empty()) add_wrapped(p, 19, kLabelCol, 76, why, 3, kLightRed);
    add_key(p, t, 24, kLabelCol, "station.form.keys", kLightCyan);
    return p;
}

// The study file of the form's values; "" with *why (bytes for the screen) when a value
// is refused.
std::string study_text(const std::vector<std::string>& v, std::string* why) {
    std::string lang = v[1];
    // The form shows the language in capitals, while the study file takes it in small letters.
    for (char& c : lang) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lang != "ru" && lang != "en" && lang != "de") {
        *why = text(state.texts, "station.form.bad_language");
        return "";
    }
    std::string tests;
    for (int i = 0; i < kTests; ++i) {
        bool ok = false;
        // Blank fields between tests are skipped: T3, blank, L5 gives two tests in that order.
        tests += test_table(v[size_t(2 + i)], &ok);
        if (!ok) {
            *why = text(state.texts, "station.form.bad_test") + " " + std::to_string(i + 1);
            return "";
        }
    }
    if (tests.empty()) {
        *why = text(state.texts, "station.form.no_test");
        return "";
    }
    // A study needs a name: without one it takes the file's.
    std::string name = v[0].empty() ? std::filesystem::path(v[2 + kTests]).stem().string() : v[0];
    // The file field can be blank as well; study_form() then writes study.toml, which fits this
    // name.
    if (name.empty()) name = "study";
    // A quote or backslash would end or escape the quoted TOML string, so both become apostrophes.
    for (char& c : name)
        if (c == '"' || c == '\\') c = '\'';
    // The tests come last because in TOML any key after a [[test]] header would belong to that
    // test.
    return "# Written by the station's form; edit it by hand for more (docs/station-folder.md).\n"
           "[study]\nname = \"" +
           name + "\"\nlanguage = \"" + lang + "\"\nrecords = \"records\"\n\n" + tests;
}

}  // namespace

bool study_form(std::string* file) {
    // The study's language is first guessed to be the form's own.
    std::string lang = screen_language().empty() ? "RU" : screen_language();
    for (char& c : lang) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::string> values = {"", lang, "T3", "L5", "", "", "study.toml"};
    std::string why;
    for (;;) {
        state.status = 2;
        if (show(form_page(values, why)) != Boot::answered) return false;
        // Kept before anything is checked, so a refusal shows the form again as the operator
        // filled it in.
        values = screen.answer.values;
        if (screen.answer.key == "Esc") {
            state.status = 0;  // the operator left: the station ends
            return false;
        }
        why.clear();
        const std::string study = study_text(values, &why);
        // Empty text can only mean a refusal, as an accepted form yields at least the header
        // lines.
        if (study.empty()) continue;
        // In the folder the programs run in (--dir), beside their results files.
        const std::string name = values[2 + kTests].empty() ? "study.toml" : values[2 + kTests];
        // An absolute file name replaces the folder here instead of being joined to it.
        const std::string path = (std::filesystem::path(state.config.options.dir) / name).string();
        std::string error;
        if (!hostio::write_file(path, study, {}, &error)) {
            why = text(state.texts, "station.form.not_written") + " " + bytes(state.texts, error);
            continue;
        }
        std::fprintf(stderr, "station: the study file %s is written\n",
                     hostio::printable_path(path).c_str());
        *file = path;
        return true;
    }
}

}  // namespace station
