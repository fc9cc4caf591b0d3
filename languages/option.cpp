#include "languages/option.h"

#include <cstdio>

#include "languages/languages.h"
#include "pc/dos.h"

namespace languages {

bool check_choice(const pc::Options& options, std::string* error) {
    const pc::LanguageChoice choice = pc::language_choice(options);
    if (choice.code.empty()) return true;
    Table table;
    return load(choice.code, choice.dir, &table, error, choice.data_dir);
}

void use_choice(const pc::Options& options) {
    const pc::LanguageChoice choice = pc::language_choice(options);
    Table table;
    std::string error;
    if (!choice.code.empty() && !load(choice.code, choice.dir, &table, &error, choice.data_dir)) {
        // The file was checked before the run; it changed since.
        std::fprintf(stderr, "%s\n", error.c_str());
        dos::exit(2);
    }
    use(std::move(table));
}

}  // namespace languages
