// The measures' definitions, read from docs/measures.md, which is built into the tools: the
// pages and tables name, explain and link each measure from there and from nowhere else. Its
// Russian version, docs/measures.ru.md, is built in beside it: the same measures, in the same
// order, under the same names; the pages in Russian explain them from there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/page_texts.h"

namespace report {

struct MeasureDef {
    std::string name;     // the column name, e.g. "rmse_px"
    std::string section;  // "Tracker", "Tracker, per 10-s bin", "Labyrinth"
    std::string what, formula, unit, reference;
};

// Every measure of the document of `lang`, in its order. A definition's `section` is the
// English section's name in every language.
const std::vector<MeasureDef>& measure_defs(Language lang = Language::en);
// The definition of `name`, or nullptr.
const MeasureDef* find_measure(std::string_view name, Language lang = Language::en);
// The names of one section ("Tracker", ...), in order.
std::vector<std::string> measure_names(std::string_view section);

// The document itself (Markdown) and as an HTML page; each measure's heading has its name
// as id, so "measures.html#rmse_px" leads to it.
std::string_view measures_markdown(Language lang = Language::en);
std::string measures_html(Language lang = Language::en);

// Whether a translation defines the measures of the English document: the same names in the
// same order, each with the same `code` spans in its formula (false with *error naming the
// first that differs).
bool same_measures(const std::vector<MeasureDef>& english,
                   const std::vector<MeasureDef>& translated, std::string* error);

// Parses a measures document (exposed for tests); false with *error when an entry lacks one
// of its four fields or a name appears twice.
bool parse_measure_defs(std::string_view markdown, std::vector<MeasureDef>* defs,
                        std::string* error);

// Inline Markdown of one line (`code`, **bold**, *italic*, [text](url)) as HTML.
std::string inline_markdown(std::string_view text);

}  // namespace report
