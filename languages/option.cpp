#include "languages/option.h"

#include <cstdio>

#include "languages/languages.h"
#include "pc/dos.h"

namespace languages {

bool check_choice(const pc::Options& options, std::string* error) {
    const pc::LanguageChoice choice = pc::language_choice(options);
    Table table;
    if (!choice.code.empty() && !load(choice.code, choice.dir, &table, error, choice.data_dir))
        return false;
    const uint16_t code_page = languages::code_page(table.font);
    if (choice.files_codepage != 0 && choice.files_codepage != code_page) {
        *error = "--files-codepage " + std::to_string(choice.files_codepage) + ": the language " +
                 (choice.code.empty() ? "ru" : choice.code) + " uses code page " +
                 std::to_string(code_page);
        return false;
    }
    return true;
}

uint16_t code_page_choice(const pc::Options& options) {
    const pc::LanguageChoice choice = pc::language_choice(options);
    Table table;
    std::string error;
    if (choice.code.empty() || !load(choice.code, choice.dir, &table, &error, choice.data_dir))
        return languages::code_page(Font::cp866);
    return languages::code_page(table.font);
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
