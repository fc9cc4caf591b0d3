/*
 * Turns two built-in Markdown documents, one English and one Russian, into lists of measure
 * definitions and into an HTML page. For the lists, the text is cut into lines, each measure
 * heading opens an entry, and the bullets below it fill the entry's fields; measure_defs keeps the
 * finished lists and checks the Russian one against the English one. The page is made from the
 * Markdown itself, not from the lists, with inline_markdown rendering the text inside each line or
 * paragraph.
 */
#include "report/measure_defs.h"

#include <algorithm>
#include <stdexcept>

#include "report/pages.h"
#include "report/text.h"

namespace report {

// A const at namespace scope is private to its source file unless declared extern. These
// declarations stand outside the unnamed namespace for the same reason: inside it they would name
// different objects.
extern const std::string_view kMeasuresMarkdown;
extern const std::string_view kMeasuresMarkdownRu;

namespace {

// The views point into the given text, which must outlive them. Dropping a final carriage return
// lets a document with Windows line ends parse like any other.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines = split(text, '\n');
    for (auto& l : lines)
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return lines;
}

// "### `name`" -> name, else "".
std::string_view measure_heading(std::string_view line) {
    if (!starts_with(line, "### `")) return {};
    // Skips the five characters up to and including the opening backtick. Anything but blanks
    // after the closing one makes the line an ordinary heading.
    const std::string_view rest = line.substr(5);
    const size_t close = rest.find('`');
    if (close == std::string_view::npos || trim(rest.substr(close + 1)) != "") return {};
    return rest.substr(0, close);
}

}  // namespace

bool parse_measure_defs(std::string_view markdown, std::vector<MeasureDef>* defs,
                        std::string* error) {
    defs->clear();
    std::string section;
    MeasureDef* current = nullptr;
    // An entry can only be checked once its bullets are over, so this runs at the next section, at
    // the next measure and at the end of the text. With no entry open there is nothing to check.
    auto finish = [&]() {
        if (!current) return true;
        for (const std::string* f :
             {&current->what, &current->formula, &current->unit, &current->reference})
            if (f->empty()) {
                if (error) *error = "measure '" + current->name + "' lacks a field";
                return false;
            }
        return true;
    };
    for (std::string_view line : lines_of(markdown)) {
        if (starts_with(line, "## ")) {
            if (!finish()) return false;
            // Bullets between a section heading and its first measure must not land in the
            // previous section's last entry.
            current = nullptr;
            section = std::string(trim(line.substr(3)));
            continue;
        }
        const std::string_view name = measure_heading(line);
        if (!name.empty()) {
            if (!finish()) return false;
            for (const MeasureDef& d : *defs)
                if (d.name == name) {
                    if (error) *error = "measure '" + std::string(name) + "' twice";
                    return false;
                }
            defs->push_back({std::string(name), section, "", "", "", ""});
            // Appending may move the vector's elements, so the pointer is taken anew after each
            // push_back, and finish() has to read the old one before it.
            current = &defs->back();
            continue;
        }
        if (!current || !starts_with(line, "- **")) continue;
        // For "- **Unit**: px" the mark is found at 8, so the key is the 4 characters from 4,
        // "Unit", and the value starts at 12, "px". Unknown keys are passed over, and a repeated
        // key overwrites the earlier value.
        const size_t close = line.find("**: ", 4);
        if (close == std::string_view::npos) continue;
        const std::string_view key = line.substr(4, close - 4);
        const std::string value(trim(line.substr(close + 4)));
        // The fields are named in the document's language.
        if (key == "What" || key == "Что это")
            current->what = value;
        else if (key == "Formula" || key == "Формула")
            current->formula = value;
        else if (key == "Unit" || key == "Единица")
            current->unit = value;
        else if (key == "Reference" || key == "Источник")
            current->reference = value;
    }
    return finish();
}

namespace {

// The `code` spans of a text, in order.
std::vector<std::string_view> code_spans(std::string_view text) {
    std::vector<std::string_view> spans;
    // "a `b` c `d`" gives b and d; a backtick without a partner ends the search.
    for (size_t open = text.find('`'); open != std::string_view::npos;) {
        const size_t close = text.find('`', open + 1);
        if (close == std::string_view::npos) break;
        spans.push_back(text.substr(open + 1, close - open - 1));
        open = text.find('`', close + 1);
    }
    return spans;
}

}  // namespace

bool same_measures(const std::vector<MeasureDef>& english,
                   const std::vector<MeasureDef>& translated, std::string* error) {
    // Running to the longer length reports a missing or extra entry as "(none)" at its place
    // instead of ignoring it.
    for (size_t i = 0; i < std::max(english.size(), translated.size()); ++i) {
        const std::string en = i < english.size() ? english[i].name : "(none)";
        const std::string tr = i < translated.size() ? translated[i].name : "(none)";
        if (en != tr) {
            if (error)
                *error = "measure " + std::to_string(i + 1) + " is '" + tr + "', not '" + en + "'";
            return false;
        }
        // Words around the spans may be translated, but the spans must agree in text and order.
        if (code_spans(english[i].formula) != code_spans(translated[i].formula)) {
            if (error) *error = "the formula of '" + en + "' names other columns or measures";
            return false;
        }
    }
    return true;
}

const std::vector<MeasureDef>& measure_defs(Language lang) {
    static const std::vector<MeasureDef> english = [] {
        std::vector<MeasureDef> d;
        std::string error;
        if (!parse_measure_defs(kMeasuresMarkdown, &d, &error))
            throw std::logic_error("docs/measures.md: " + error);
        return d;
    }();
    // Built after the English list, which it is compared with. Both are built on the first call
    // whichever language is asked for, so an error in either document throws for every caller.
    static const std::vector<MeasureDef> russian = [] {
        std::vector<MeasureDef> d;
        std::string error;
        if (!parse_measure_defs(kMeasuresMarkdownRu, &d, &error) ||
            !same_measures(english, d, &error))
            throw std::logic_error("docs/measures.ru.md: " + error);
        // same_measures has shown both lists to be equally long and in the same order, so the
        // index pairs them. Callers can then select by the English section name in either
        // language.
        for (size_t i = 0; i < d.size(); ++i) d[i].section = english[i].section;
        return d;
    }();
    return lang == Language::ru ? russian : english;
}

const MeasureDef* find_measure(std::string_view name, Language lang) {
    // The pointer given out stays valid because the lists are static and not changed once built.
    for (const MeasureDef& d : measure_defs(lang))
        if (d.name == name) return &d;
    return nullptr;
}

std::vector<std::string> measure_names(std::string_view section) {
    std::vector<std::string> names;
    for (const MeasureDef& d : measure_defs())
        if (d.section == section) names.push_back(d.name);
    return names;
}

std::string_view measures_markdown(Language lang) {
    return lang == Language::ru ? kMeasuresMarkdownRu : kMeasuresMarkdown;
}

std::string inline_markdown(std::string_view text) {
    std::string out;
    size_t i = 0;
    auto find_close = [&](std::string_view mark, size_t from) { return text.find(mark, from); };
    // The order of the cases matters: code comes first, so marks inside it stay literal, and the
    // double asterisk is tried before the single one. A mark without its partner falls through to
    // the plain character at the end. Bold, italic and link labels recurse on a shorter piece, so
    // marks can nest.
    while (i < text.size()) {
        const char c = text[i];
        if (c == '`') {
            const size_t close = find_close("`", i + 1);
            if (close != std::string_view::npos) {
                out += "<code>" + html_escape(text.substr(i + 1, close - i - 1)) + "</code>";
                i = close + 1;
                continue;
            }
        }
        if (c == '*' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t close = find_close("**", i + 2);
            if (close != std::string_view::npos) {
                out += "<b>" + inline_markdown(text.substr(i + 2, close - i - 2)) + "</b>";
                i = close + 2;
                continue;
            }
        }
        if (c == '*') {
            // An empty pair is refused, so an unclosed double asterisk stays as two characters
            // instead of becoming empty italics.
            const size_t close = find_close("*", i + 1);
            if (close != std::string_view::npos && close > i + 1) {
                out += "<i>" + inline_markdown(text.substr(i + 1, close - i - 1)) + "</i>";
                i = close + 1;
                continue;
            }
        }
        if (c == '[') {
            const size_t mid = find_close("](", i + 1);
            const size_t close = mid == std::string_view::npos ? mid : find_close(")", mid + 2);
            if (close != std::string_view::npos) {
                std::string url(text.substr(mid + 2, close - mid - 2));
                // The sibling document is not beside the pages; point at its name only.
                if (ends_with(url, ".md")) url = "";
                const std::string label = inline_markdown(text.substr(i + 1, mid - i - 1));
                out +=
                    url.empty() ? label : "<a href=\"" + html_escape(url) + "\">" + label + "</a>";
                i = close + 1;
                continue;
            }
        }
        if (starts_with(text.substr(i), "https://")) {
            // A bare address runs to the next space or the end of the text.
            size_t end = text.find(' ', i);
            if (end == std::string_view::npos) end = text.size();
            const std::string url = html_escape(text.substr(i, end - i));
            out += "<a href=\"" + url + "\">" + url + "</a>";
            i = end;
            continue;
        }
        out += html_escape(text.substr(i, 1));
        ++i;
    }
    return out;
}

std::string measures_html(Language lang) {
    std::string body;
    bool in_list = false;
    std::string paragraph;
    // A paragraph is gathered over several lines and written only when something else begins, so
    // marks may span its line breaks. Every block that ends it must call this before adding to
    // body.
    auto flush_paragraph = [&]() {
        if (!paragraph.empty()) body += "<p>" + inline_markdown(paragraph) + "</p>\n";
        paragraph.clear();
    };
    auto close_list = [&]() {
        if (in_list) body += "</ul>\n";
        in_list = false;
    };
    for (std::string_view line : lines_of(measures_markdown(lang))) {
        const std::string_view t = trim(line);
        if (t.empty()) {
            flush_paragraph();
            close_list();
            continue;
        }
        if (starts_with(t, "#")) {
            flush_paragraph();
            close_list();
            // The number of leading # signs is the heading level, so three give h3.
            size_t level = t.find_first_not_of('#');
            const std::string_view title = trim(t.substr(level));
            const std::string_view name = measure_heading(t);
            const std::string id = name.empty() ? "" : " id=\"" + html_escape(name) + "\"";
            const std::string h = "h" + std::to_string(level);
            body += "<" + h + id + ">" + inline_markdown(title) + "</" + h + ">\n";
            continue;
        }
        // Tested on the trimmed line, so an indented bullet becomes an item of the same list, not
        // a nested one.
        if (starts_with(t, "- ")) {
            flush_paragraph();
            if (!in_list) body += "<ul>\n";
            in_list = true;
            body += "<li>" + inline_markdown(t.substr(2)) + "</li>\n";
            continue;
        }
        // The untrimmed line is needed to see the indentation. While a list is open, body ends
        // with the last item's closing tag, and the text is inserted just before it.
        if (in_list && starts_with(line, "  ")) {
            // A continued list item.
            body.insert(body.size() - std::string("</li>\n").size(), " " + inline_markdown(t));
            continue;
        }
        if (!paragraph.empty()) paragraph += ' ';
        paragraph += std::string(t);
    }
    // The document may end without a blank line, so whatever is still open is written here.
    flush_paragraph();
    close_list();
    return page_start(lang) + kGeneratorMeta + "<title>" + text(lang, Text::measures_page_title) +
           "</title>\n<style>body{font-family:sans-serif;max-width:60em;margin:1em "
           "auto;padding:0 1em;line-height:1.4}code{background:#f0f0f0;padding:0 .2em}"
           "h3{margin-top:1.5em}</style>\n</head>\n<body>\n" +
           body + "</body>\n</html>\n";
}

}  // namespace report
