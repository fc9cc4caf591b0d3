/*
 * Checks a typed subject code against a study and, as a command, derives one from a name. The
 * checks go from the record's own format to the study's pattern, check digit and order rule, and
 * stop at the first failure, so the later ones can rely on a non-empty code of letters and digits.
 * The command reads all its arguments and normalizes the name before it asks for the station
 * folder, so a usage error comes before any key is needed.
 */
#include "station/codes.h"

#include <regex>

#include "hostio/text.h"
#include "record/subject.h"

namespace station {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int usage(const std::string& problem, std::string* err) {
    if (!problem.empty()) *err += "subject-code: " + problem + "\n";
    *err +=
        "usage: subject-code [--station-dir DIR] [--] NAME\n"
        "  Prints the subject code NAME gets: the first 10 hexadecimal digits of\n"
        "  HMAC-SHA-256 of the name (NFC, case folded, trimmed) under the key in\n"
        "  DIR/subject-key (default $XDG_DATA_HOME/dostests, else\n"
        "  ~/.local/share/dostests), which is made when missing. Status 1 when the\n"
        "  key cannot be read or made, 2 for a wrong command line.\n";
    return 2;
}

}  // namespace

char luhn_digit(std::string_view digits) {
    // From the right, every second digit (starting with the one next to the check digit to
    // come) is doubled, and a two-digit product counts as its digit sum.
    int sum = 0;
    bool doubled = true;
    // For "12345" the digits from the right add 1 (5 doubled is 10), 4, 6, 2 and 2, in all 15, so
    // the check digit is '5'.
    for (auto c = digits.rbegin(); c != digits.rend(); ++c) {
        // A skipped character leaves `doubled` alone, so letters between digits do not shift which
        // digits are doubled.
        if (!is_digit(*c)) continue;
        int d = *c - '0';
        if (doubled) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
        doubled = !doubled;
    }
    // The outer % 10 turns a 10 into 0 when the sum is a multiple of ten: "123" sums to 10 and
    // gives '0'.
    return char('0' + (10 - sum % 10) % 10);
}

bool luhn_valid(std::string_view code) {
    // back() needs a non-empty code. A lone "0" is valid, as no digits before it give '0'.
    if (code.empty() || !is_digit(code.back())) return false;
    return luhn_digit(code.substr(0, code.size() - 1)) == code.back();
}

bool check_subject_code(const Study& study, std::string_view code, std::string* reason) {
    auto refuse = [&](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    if (code.empty()) return refuse("no code was given");
    if (!record::valid_subject_id(code))
        return refuse("a code is 1 to 64 letters (A-Z, a-z) and digits, with nothing else");
    // Both compiling and matching can throw regex_error, so both stand inside the try.
    try {
        if (!std::regex_match(code.begin(), code.end(),
                              std::regex(study.pattern, std::regex::ECMAScript)))
            return refuse("the code does not match the study's pattern " + study.pattern);
    } catch (const std::regex_error&) {
        // load_study() compiled the pattern already; a study made by hand may not have.
        return refuse("the study's pattern " + study.pattern + " is not a regular expression");
    }
    if (study.check_digit == CheckDigit::luhn && !luhn_valid(code))
        return refuse(code.empty() || !is_digit(code.back())
                          ? "the code must end in its check digit"
                          : "the last digit is not the check digit of the others");
    if (study.order_by == OrderBy::parity && code.find_first_of("0123456789") == code.npos)
        return refuse(
            "the code must hold a digit: the study picks each subject's order by "
            "the last digit of the code");
    // An accepted code wipes the reason left by an earlier refusal.
    if (reason) reason->clear();
    return true;
}

int subject_code_command(const std::vector<std::string>& args, std::string* out, std::string* err) {
    std::string option, name;
    bool have_name = false, options_end = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The comma drops usage()'s 2, so help ends with status 0 and later arguments are not
        // looked at.
        if (!options_end && (a == "--help" || a == "-h")) return usage("", err), 0;
        if (!options_end && a == "--") {
            options_end = true;
        } else if (!options_end && a == "--station-dir") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return usage("--station-dir needs a folder", err);
            // The value is taken whatever it starts with, and a repeated option replaces the
            // earlier one.
            option = args[++i];
        } else if (!options_end && a.rfind("--station-dir=", 0) == 0) {
            option = a.substr(14);
            if (option.empty()) return usage("--station-dir needs a folder", err);
        } else if (!options_end && a.size() > 1 && a[0] == '-') {
            // A lone "-" does not come here: it is taken as a name.
            return usage("unknown option " + hostio::printable(a), err);
        } else if (have_name) {
            return usage("one name only (put a name with spaces in quotes)", err);
        } else {
            name = a;
            have_name = true;
        }
    }
    if (!have_name) return usage("no name given", err);
    std::string normal, error;
    if (!record::normalized_name(name, &normal, &error)) return usage(error, err);
    // A blank name is a usage error and must be caught before the derivation, which may make a
    // key.
    if (normal.empty()) return usage("the name is empty (only white space)", err);
    const std::string dir = record::station_dir(option, &error);
    std::string id;
    // An empty folder name counts as a failure and skips the derivation.
    if (dir.empty() || !record::derived_nfc_subject_id(dir, name, &id, &error)) {
        *err += "subject-code: " + error + "\n";
        return 1;
    }
    *out += id + "\n";
    return 0;
}

}  // namespace station
