// The report's HTML pages: one per run (tracker or labyrinth), the index of all runs and
// the measures' definitions. Each page is one self-contained file: inline CSS and SVG, no
// script, no external file, no network.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/labyrinth_measures.h"
#include "report/page_texts.h"
#include "report/records.h"
#include "report/tracker_measures.h"

namespace report {

// A measure's value as pages show it, or as tables write it (more decimals), by its unit.
std::string format_measure(const std::string& name, double value, bool for_table);

// `fingerprint` is kept in the page (meta report-inputs) to tell later whether its inputs
// changed. Every text of a page is in `lang`; measure names, numbers and the record's file
// names stay as they are.
std::string tracker_page(const RunInfo& run, const TrackerAnalysis& a,
                         const std::string& fingerprint, Language lang = Language::en);
std::string labyrinth_page(const RunInfo& run, const LabyrinthAnalysis& a,
                           const std::string& fingerprint, Language lang = Language::en);

// The head of a page (its title, the fingerprint when given, the pages' style) and the start
// of its body; kPageEnd closes it. `extra_head` (meta elements) goes before the title,
// `extra_style` (rules) after the shared style.
std::string page_head(const std::string& title, const std::string& fingerprint, Language lang,
                      std::string_view extra_head = {}, std::string_view extra_style = {});
constexpr const char* kPageEnd = "</body>\n</html>\n";

// Every page starts so (with its language), and says in its head that report made it.
std::string page_start(Language lang);
constexpr const char* kPageStart =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
constexpr const char* kGeneratorMeta = "<meta name=\"generator\" content=\"report\">\n";

// Whether a file's bytes are a page that report wrote (this version or an earlier one): only
// those are replaced.
bool is_report_page(const std::string& page_bytes);

// The fingerprint in a page written earlier ("" when there is none).
std::string page_fingerprint(const std::string& page_bytes);

}  // namespace report
