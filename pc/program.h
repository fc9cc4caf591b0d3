// A program of the virtual PC as the front ends start it: its main, its command line's
// help, and what the outer shell adds to it (a step before main, options of its own).
#pragma once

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
    // The program's own main: arguments in code page 866. It may return or end through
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
};

}  // namespace pc
