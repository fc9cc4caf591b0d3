// A program of the virtual PC as the front ends start it: its main, its command line's
// help, and what the outer shell adds to it (a step before main, options of its own).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct Options;  // the platform options (frontend/platform.h)

// The language of the subject's texts as the options choose it (--language CODE; "" for
// the original) and the program's current directory, where its file is looked for first,
// then the installed data folder ("" for none): what a program's check and prepare steps
// read of the options.
struct LanguageChoice {
    std::string code;
    std::string dir;
    std::string data_dir;
    uint16_t files_codepage = 0;  // --files-codepage N, which must be the language's (0: none)
};
LanguageChoice language_choice(const Options& options);

// An option a program adds to the platform's, e.g. {"background", "FILE.png", "..."}.
struct ExtraOption {
    const char* name;        // without the leading "--"
    const char* value_name;  // nullptr for a flag
    const char* help;
};

struct Program {
    const char* name;
    // The program's own main: arguments in the machine's code page (866 unless code_page
    // below says otherwise). It may return or end through
    // dos::exit. It starts by resetting every module state struct it uses to {}.
    int (*main)(int argc, char** argv);
    // Runs on the booted machine before main: what the outer shell does first.
    void (*prepare)(const Options& options) = nullptr;
    std::vector<ExtraOption> options = {};
    // The program's own arguments for --help: a synopsis ("[LEVEL [NAME [MODE]]]") and
    // lines that describe each with its range and default.
    const char* synopsis = nullptr;
    const char* arguments = nullptr;
    // Checks before the program starts what its own options name (a file to read); false
    // with a one-line message.
    bool (*check)(const Options& options, std::string* error) = nullptr;
    // The files the program itself reads or writes in its current directory (its results
    // file, its archives): no output the user asks for may be written over them.
    std::vector<const char*> files = {};
    // The code page the machine runs with under these options (pc/codepage.h: 866, or
    // 850 for a language drawn with the Latin font): the front end converts the
    // arguments to it and boots the machine with it. nullptr: 866.
    uint16_t (*code_page)(const Options& options) = nullptr;
};

// The code page a program's machine runs with under the options.
inline uint16_t machine_code_page(const Program& program, const Options& options) {
    return program.code_page ? program.code_page(options) : uint16_t(866);
}

}  // namespace pc
