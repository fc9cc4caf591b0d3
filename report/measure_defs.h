// The measures' definitions, read from docs/measures.md, which is built into the tools: the
// pages and tables name, explain and link each measure from there and from nowhere else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace report {

struct MeasureDef {
    std::string name;     // the column name, e.g. "rmse_px"
    std::string section;  // "Tracker", "Tracker, per 10-s bin", "Labyrinth"
    std::string what, formula, unit, reference;
};

// Every measure of the document, in its order.
const std::vector<MeasureDef>& measure_defs();
// The definition of `name`, or nullptr.
const MeasureDef* find_measure(std::string_view name);
// The names of one section, in order.
std::vector<std::string> measure_names(std::string_view section);

// The document itself (Markdown) and as an HTML page; each measure's heading has its name
// as id, so "measures.html#rmse_px" leads to it.
std::string_view measures_markdown();
std::string measures_html();

// Parses a measures document (exposed for tests); false with *error when an entry lacks one
// of its four fields or a name appears twice.
bool parse_measure_defs(std::string_view markdown, std::vector<MeasureDef>* defs,
                        std::string* error);

// Inline Markdown of one line (`code`, **bold**, *italic*, [text](url)) as HTML.
std::string inline_markdown(std::string_view text);

}  // namespace report
