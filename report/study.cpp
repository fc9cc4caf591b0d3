/*
 * Builds two HTML pages from a set of runs: an index with a row per run, grouped by subject and
 * session, and a study page that plots each measure across subjects, test by test. For the study
 * page measure_for_study fills a StudyRun for a run, the runs that count are gathered into cells,
 * and each measure becomes a plot with a row per cell. Groups and cells hold pointers into the
 * caller's vectors, which must stay alive and unmoved while a page is built. The two pages are
 * tied by a key of the runs: the study page carries it in its head, and the index compares it with
 * the present runs to tell whether that page is stale.
 */
#include "report/study.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "hostio/files.h"
#include "report/collect.h"
#include "report/labyrinth_measures.h"
#include "report/measure_defs.h"
#include "report/pages.h"
#include "report/svg.h"
#include "report/text.h"

namespace fs = std::filesystem;

namespace report {

namespace {

using hostio::json::Value;

// A session that is no object, a missing key and a value that is not a string all come back as an
// empty string, so callers need no checks of their own.
std::string session_string(const RunInfo& run, std::string_view key) {
    const Value* v = run.session.is_object() ? run.session.find(key) : nullptr;
    return v && v->is_string() ? v->text() : std::string();
}

// A DOS stamp YYYYMMDDTHHMMSS as the session's clock writes it, YYYY-MM-DDTHH:MM:SS.
std::string stamp_time(const std::string& run) {
    // Text that lacks the stamp's length or its T at index 8 is returned unchanged; characters
    // after the fifteenth are dropped.
    if (run.size() < 15 || run[8] != 'T') return run;
    return run.substr(0, 4) + "-" + run.substr(4, 2) + "-" + run.substr(6, 2) + "T" +
           run.substr(9, 2) + ":" + run.substr(11, 2) + ":" + run.substr(13, 2);
}

// Bytes of a path that a link may hold as they are; others are percent-encoded.
std::string link_path(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned so that those above 127 give valid indexes into hex. A space
    // becomes %20, and a UTF-8 letter of two bytes becomes two escapes. The slash is kept, so the
    // result still reads as a path.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += char(c);
            continue;
        }
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// `target` as a link from the folder `from`.
std::string relative_link(const fs::path& target, const std::string& from) {
    std::error_code ec;
    fs::path rel = fs::relative(target, from, ec);
    // No relative path may exist, as between two Windows drives; the absolute path is used then.
    if (ec || rel.empty()) rel = fs::absolute(target, ec);
    return link_path(rel.generic_string());
}

// The overload with an error code does not throw, so a path that cannot be examined counts as no
// file.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Labels of sessions in their natural order: none first, numbers by value, then the others
// as text.
bool label_before(const std::string& a, const std::string& b) {
    // When just one label is empty, that one comes first; two empty labels reach the end and
    // compare as equal, as a sort needs.
    if (a.empty() != b.empty()) return a.empty();
    auto digits = [](const std::string& s) {
        return !s.empty() && std::all_of(s.begin(), s.end(),
                                         [](unsigned char c) { return std::isdigit(c) != 0; });
    };
    const bool na = digits(a), nb = digits(b);
    // Digit strings are compared by length and then as text, with no conversion that could
    // overflow: "2" comes before "10", which plain text order would reverse.
    if (na && nb && a.size() != b.size()) return a.size() < b.size();
    if (na != nb) return na;
    return a < b;
}

// The class names here must match those written by td_kept, index_row and group_heading.
constexpr const char* kIndexStyle =
    "tr.group th{background:#e4ebf5;padding-top:.35em}tr.group code{font-size:1.15em}"
    "tr.practice td{background:#f6f6f6;color:#555}td.k{white-space:nowrap}"
    ".tag{font-size:.8em;border:1px solid #999;border-radius:3px;padding:0 .3em;"
    "margin-left:.4em;color:#444;background:#fff}";
constexpr const char* kStudyStyle = "h3{font-size:1em;font-weight:normal;margin:1.4em 0 0}";

}  // namespace

std::string session_label(const RunInfo& run) {
    return run.session_label;
}

bool is_practice(const RunInfo& run) {
    return run.acquisition == "practice";
}

// A text key that sorts by time because the stamp goes from year down to second in fixed widths.
// The host's start time settles equal stamps, and the stem settles what is still equal, so the
// order does not depend on how the runs were listed.
std::string start_key(const RunInfo& run) {
    // Without a recorded start time the run's own name is read as a stamp, so both kinds of run
    // compare in the same form.
    const std::string dos = run.dos_start_time.empty() ? stamp_time(run.run) : run.dos_start_time;
    return dos + "|" + session_string(run, "host_start_utc") + "|" + run.stem;
}

// Identifies a set of runs by their stems and how they ended, so a run added, removed or given
// another ending changes the key.
std::string study_runs_key(const std::vector<RunInfo>& runs) {
    std::vector<std::string> items;
    for (const RunInfo& r : runs) items.push_back(r.stem + "=" + r.end);
    // Sorted so that the order in which the runs were found does not alter the key.
    std::sort(items.begin(), items.end());
    uint64_t h = fnv1a("study-runs");
    // Each hash seeds the next, and the newline marks where one item stops.
    for (const std::string& i : items) h = fnv1a(i + "\n", h);
    return "fnv1a64:" + hex64(h);
}

// Reads back the key that study_page put in its head, or gives an empty string when there is none.
std::string study_page_runs_key(const std::string& page_bytes) {
    // Must match the tag in study_page byte for byte, or existing pages would look as if they had
    // no key.
    const std::string key = "<meta name=\"report-study-runs\" content=\"";
    const size_t at = page_bytes.find(key);
    // The tag belongs in the head, so the same text further down in the page's body is not taken
    // for it.
    if (at == std::string::npos || at > 4096) return "";
    const size_t start = at + key.size(), end = page_bytes.find('"', start);
    return end == std::string::npos ? "" : page_bytes.substr(start, end - start);
}

IndexLinks find_index_links(const std::string& records_dir, const std::string& out_dir,
                            const std::vector<RunInfo>& runs) {
    IndexLinks links;
    std::error_code ec;
    const fs::path records = fs::absolute(records_dir, ec);
    // The first of these folders that holds a study.csv wins: the output folder, then the records
    // folder, then its parent.
    for (const fs::path& dir : {fs::path(out_dir), records, records.parent_path()}) {
        const fs::path table = dir / "study.csv";
        if (!is_file(table)) continue;
        links.study_table = relative_link(table, out_dir);
        const fs::path bins = bins_path_for(table.string());
        const fs::path description = description_path_for(table.string());
        // The companions are looked for by names derived from the chosen table's path, so they are
        // not mixed with those of a table in another folder. A companion that is absent leaves its
        // link empty, and index_nav leaves it out.
        if (is_file(bins)) links.study_bins = relative_link(bins, out_dir);
        if (is_file(description)) links.study_description = relative_link(description, out_dir);
        break;
    }
    const std::string page = out_dir + "/study.html";
    std::string bytes, error;
    // The page is read up to a limit of 64 MiB and linked if it is recognised as a report page;
    // some other study.html is passed over.
    if (is_file(page) && hostio::read_regular(page, size_t(64) << 20, &bytes, &error) &&
        is_report_page(bytes)) {
        links.study_page = true;
        // A page without a key gives an empty string, which differs from every key study_runs_key
        // makes, so it counts as stale.
        links.study_page_stale = study_page_runs_key(bytes) != study_runs_key(runs);
    }
    return links;
}

// --- the index ---

namespace {

// The content goes in as markup, so callers escape plain text before passing it.
std::string td(const std::string& html, bool numeric = false) {
    return numeric ? "<td class=\"n\">" + html + "</td>" : "<td>" + html + "</td>";
}

// A cell kept on one line (times, scores).
std::string td_kept(const std::string& html, bool numeric = false) {
    return std::string(numeric ? "<td class=\"n k\">" : "<td class=\"k\">") + html + "</td>";
}

// Falls back to the text for no score when the run has no results line or the line does not parse.
std::string index_score(const RunInfo& r, Language lang) {
    std::string score = text(lang, Text::none);
    if (!r.results_line) return score;
    if (r.task == Task::tracker) {
        // The second figure is the score times 4 over the level: a score of 6 at level 3 shows
        // 8.0. A level of 0 shows NA instead of being divided by.
        TrackerResults t;
        if (parse_tracker_results(*r.results_line, &t, nullptr))
            score = text(lang, Text::index_tracker_score,
                         {format_number(t.score, 3),
                          t.level > 0 ? format_number(t.score * 4 / t.level, 1) : "NA"});
    } else {
        LabyrinthResults l;
        if (parse_labyrinth_results(*r.results_line, &l, nullptr))
            score =
                text(lang, Text::index_wrong_of_visited,
                     {std::to_string(l.wrong), std::to_string(l.visited), std::to_string(l.rooms)});
    }
    return score;
}

// The start of a run, linked to its page when it has one; its stem shows on hovering.
std::string index_start(const IndexEntry& e, const std::string& shown) {
    if (e.page.empty())
        return "<span title=\"" + html_escape(e.run->stem) + "\">" + html_escape(shown) + "</span>";
    return "<a href=\"" + html_escape(e.page) + "\" title=\"" + html_escape(e.run->stem) + "\">" +
           html_escape(shown) + "</a>";
}

// Why a run has no page, or why the one linked is an earlier one.
std::string index_notes(const IndexEntry& e, Language lang) {
    // Tested before the page, so a link to an earlier page gets its own wording along with the
    // problem that kept a new one from being made.
    if (e.earlier_page) return html_escape(text(lang, Text::earlier_page, {e.problem}));
    // A run with a page and no problem gets an empty cell.
    if (!e.page.empty()) return html_escape(e.problem);
    return html_escape(e.problem.empty() ? text(lang, Text::no_page_yet)
                                         : text(lang, Text::no_page, {e.problem}));
}

// The start as the index shows it: date and time to the second.
std::string shown_time(const RunInfo& r) {
    std::string t = r.dos_start_time.empty() ? stamp_time(r.run) : r.dos_start_time;
    std::replace(t.begin(), t.end(), 'T', ' ');
    // Nineteen characters hold the date, a space and the time to the second; a fraction or zone
    // after them is cut off. A shorter text is kept whole.
    return t.substr(0, 19);
}

// Makes one row of the index. The entry must have a run: index_groups drops those without one
// before they get here.
std::string index_row(const IndexEntry& e, Language lang) {
    const RunInfo& r = *e.run;
    // A tracker run shows its mode and a labyrinth run its size, as in 5 × 5; a question mark
    // stands for a value the run does not give.
    const std::string mode_size =
        r.task == Task::tracker
            ? (r.mode ? text(lang, Text::index_mode, {std::to_string(*r.mode)}) : std::string("?"))
            : (r.size ? std::to_string(*r.size) + " × " + std::to_string(*r.size)
                      : std::string("?"));
    std::string done = text(lang, r.completed ? Text::yes : Text::no);
    // How the run ended is added for a run that was not completed, where it explains the answer.
    if (!r.completed && !r.end.empty()) done += " (" + html_escape(record_value(lang, r.end)) + ")";
    // The flag is optional: a run that does not state it gets no remark, and an explicit false
    // does.
    if (r.record_complete && !*r.record_complete) done += text(lang, Text::index_record_incomplete);
    const bool practice = is_practice(r);
    std::string task = record_value(lang, task_name(r.task));
    if (practice) task += "<span class=\"tag\">" + text(lang, Text::practice_mark) + "</span>";
    // The seven cells follow the order of the headings in index_page. A column added here needs a
    // heading there and a wider colspan in the rows that span the table.
    return std::string(practice ? "<tr class=\"practice\">" : "<tr>") +
           td_kept(index_start(e, shown_time(r))) + td_kept(task) +
           td(r.level ? std::to_string(*r.level) : "?", true) + td_kept(mode_size) +
           (r.task == Task::tracker ? td_kept(index_score(r, lang), true)
                                    : td(index_score(r, lang), true)) +
           td(done) + td(index_notes(e, lang)) + "</tr>\n";
}

// The runs of one subject's session, in the order they started.
struct IndexGroup {
    std::string subject, session, first;  // first: the start key of its earliest run
    // Pointers into the vector given to index_groups, not copies.
    std::vector<const IndexEntry*> entries;
};

// Collects runs by subject and session label through a map, so the entries may come in any order,
// then orders the runs within a group and the groups themselves.
std::vector<IndexGroup> index_groups(const std::vector<IndexEntry>& entries) {
    std::map<std::pair<std::string, std::string>, IndexGroup> groups;
    for (const IndexEntry& e : entries) {
        // Entries without a run have no subject to go under; index_page lists them at the end of
        // the table.
        if (!e.run) continue;
        IndexGroup& g = groups[{e.run->subject_id, session_label(*e.run)}];
        g.subject = e.run->subject_id;
        g.session = session_label(*e.run);
        g.entries.push_back(&e);
    }
    std::vector<IndexGroup> out;
    for (auto& [key, g] : groups) {
        std::sort(g.entries.begin(), g.entries.end(), [](const IndexEntry* a, const IndexEntry* b) {
            return start_key(*a->run) < start_key(*b->run);
        });
        // A group is created together with its first entry, so front is there. The sort above has
        // to come first for this to be the earliest run.
        g.first = start_key(*g.entries.front()->run);
        out.push_back(std::move(g));
    }
    // Subjects by their code; a subject's sessions in the order they began.
    std::stable_sort(out.begin(), out.end(), [](const IndexGroup& a, const IndexGroup& b) {
        // Sessions follow their earliest run and not their label, so a session labelled 2 that was
        // held before session 1 is listed first.
        return a.subject != b.subject ? a.subject < b.subject : a.first < b.first;
    });
    return out;
}

// Builds the line of links, leaving out what find_index_links did not find.
std::string index_nav(const IndexLinks& links, Language lang) {
    std::string s =
        "<p class=\"nav\"><a href=\"measures.html\">" + text(lang, Text::nav_measures) + "</a>";
    if (links.study_page) {
        s += " · <a href=\"study.html\">" + text(lang, Text::nav_study_page) + "</a>";
        // A stale page is still linked, with a remark that names the command.
        if (links.study_page_stale)
            s += " <span class=\"small\">" +
                 text(lang, Text::index_study_page_stale, {"<code>report</code>"}) + "</span>";
    }
    if (!links.study_table.empty()) {
        s += " · " + text(lang, Text::index_study_table) + ": <a href=\"" +
             html_escape(links.study_table) + "\">" +
             html_escape(fs::path(links.study_table).filename().string()) + "</a>";
        // Gathered apart so that the brackets appear when at least one companion exists, and the
        // comma when both do.
        std::string parts;
        if (!links.study_bins.empty())
            parts += "<a href=\"" + html_escape(links.study_bins) + "\">" +
                     text(lang, Text::index_study_bins) + "</a>";
        if (!links.study_description.empty())
            parts += std::string(parts.empty() ? "" : ", ") + "<a href=\"" +
                     html_escape(links.study_description) + "\">" +
                     text(lang, Text::index_study_columns) + "</a>";
        if (!parts.empty()) s += " (" + parts + ")";
    }
    s += "</p>\n";
    // Without a table the reader is told which command makes one and under which name.
    if (links.study_table.empty())
        s += "<p class=\"small\">" +
             text(lang, Text::index_no_study_table,
                  {"<code>collect</code>", "<code>study.csv</code>"}) +
             "</p>\n";
    return s;
}

// Practice runs are part of the number of runs and are also counted apart; the sentence that
// mentions them is chosen when there is at least one.
std::string index_summary(const std::vector<IndexEntry>& entries, Language lang) {
    std::set<std::string> subjects;
    size_t runs = 0, practice = 0;
    for (const IndexEntry& e : entries) {
        if (!e.run) continue;
        subjects.insert(e.run->subject_id);
        ++runs;
        practice += is_practice(*e.run) ? 1 : 0;
    }
    return "<p>" +
           text(lang, practice > 0 ? Text::index_summary_practice : Text::index_summary,
                {std::to_string(subjects.size()), std::to_string(runs), std::to_string(practice)}) +
           "</p>\n<p class=\"small\">" + text(lang, Text::index_score_legend) + "</p>\n";
}

std::string group_heading(const IndexGroup& g, bool sessions, Language lang) {
    std::string h =
        text(lang, Text::index_group_subject, {"<code>" + html_escape(g.subject) + "</code>"});
    // With sessions on, a group without a label says so in words, which keeps it apart from the
    // subject's labelled groups.
    if (sessions)
        h += " · " + (g.session.empty()
                          ? text(lang, Text::index_group_no_session)
                          : text(lang, Text::index_group_session, {html_escape(g.session)}));
    return "<tr class=\"group\"><th colspan=\"7\">" + h + "</th></tr>\n";
}

}  // namespace

// Puts the index together: links, summary, then one table with a heading row before each group and
// the unreadable entries last.
std::string index_page(const std::string& records_dir, const std::vector<IndexEntry>& entries,
                       Language lang, const IndexLinks& links) {
    std::string s =
        page_head(text(lang, Text::index_title, {records_dir}), "", lang, {}, kIndexStyle);
    s += "<h1>" + text(lang, Text::index_title, {html_escape(records_dir)}) + "</h1>\n";
    s += index_nav(links, lang) + index_summary(entries, lang);
    s += "<table>\n<tr>";
    for (Text k : {Text::col_started, Text::col_task, Text::col_level, Text::col_mode_size,
                   Text::col_score, Text::col_completed, Text::col_notes})
        s += "<th>" + text(lang, k) + "</th>";
    s += "</tr>\n";
    const std::vector<IndexGroup> groups = index_groups(entries);
    // A subject's session is named when any run of the folder has a session label.
    const bool sessions = std::any_of(groups.begin(), groups.end(),
                                      [](const IndexGroup& g) { return !g.session.empty(); });
    for (const IndexGroup& g : groups) {
        s += group_heading(g, sessions, lang);
        for (const IndexEntry* e : g.entries) s += index_row(*e, lang);
    }
    bool bad_heading = false;
    for (const IndexEntry& e : entries) {
        if (e.run) continue;
        // The heading is written before the first unreadable entry and not again, so a folder
        // without any shows no such section.
        if (!bad_heading)
            s += "<tr class=\"group\"><th colspan=\"7\">" + text(lang, Text::index_unreadable) +
                 "</th></tr>\n";
        bad_heading = true;
        s += "<tr><td colspan=\"7\">" + html_escape(e.problem) + "</td></tr>\n";
    }
    return s + "</table>\n" + kPageEnd;
}

// --- the study page ---

bool measure_for_study(const RunInfo& run, StudyRun* out, std::string* error) {
    // The run is kept by address, so it must outlive the StudyRun. This is set even when reading
    // fails, while the measures are filled in on success alone.
    out->run = &run;
    if (run.task == Task::tracker) {
        TrackerRecord record;
        TrackerAnalysis a;
        // The analysis is tried once the record has been read, and the same error string goes to
        // both steps.
        if (!read_tracker_record(run, &record, error) || !analyse_tracker(run, record, &a, error))
            return false;
        out->measures = std::move(a.measures);
        return true;
    }
    LabyrinthRecord record;
    LabyrinthAnalysis a;
    if (!read_labyrinth_record(run, &record, error) || !analyse_labyrinth(run, record, &a, error))
        return false;
    out->measures = std::move(a.measures);
    return true;
}

// Interpolates linearly between the two nearest ranks. The input must be in ascending order and q
// between 0 and 1. For 10, 20, 30, 40 and q = 0.25 the place is 0.75, which gives 17.5.
double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return kNA;
    const double at = q * double(sorted.size() - 1);
    // The upper index is capped at the last element, which q = 1 and a single value need.
    const size_t lo = size_t(std::floor(at)), hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (at - double(lo)) * (sorted[hi] - sorted[lo]);
}

namespace {

// A box is drawn for a test with at least this many subjects.
constexpr size_t kMinBoxSubjects = 5;
// Also the legend's colours, so marks and legend change together.
constexpr const char* kPoint = "#3b6fd8";
constexpr const char* kBox = "#cfdcf2";
constexpr const char* kBoxEdge = "#6b7fa8";

// A value as the study page shows it: as the run's page does, but a median or a mean of
// counts that is not whole to a tenth.
std::string shown(const std::string& name, double v) {
    const MeasureDef* d = find_measure(name);
    const bool counted = d && (d->unit == "count" || d->unit == "0/1");
    // A mean of 2.5 for a count is shown to one decimal, while a whole 3 takes the usual format. A
    // name without a definition takes the usual format as well.
    return counted && v != std::floor(v) ? format_number(v, 1) : format_measure(name, v, false);
}

// One test (task, level, mode) in one session: the runs of each subject that count.
struct Cell {
    Task task = Task::tracker;
    // Mode stays 0 for the labyrinth, which has no mode to tell its tests apart.
    int level = 0, mode = 0;
    std::string session;
    // The measures belong to the StudyRun entries and are pointed to here. The number of keys is
    // the number of subjects, while runs counts every run added.
    std::map<std::string, std::vector<const Measures*>> by_subject;
    size_t runs = 0;
};

bool cell_before(const Cell& a, const Cell& b) {
    // Tracker tests come first by an explicit test, so the order does not hang on the values of
    // the enumeration.
    if (a.task != b.task) return a.task == Task::tracker;
    if (a.level != b.level) return a.level < b.level;
    if (a.mode != b.mode) return a.mode < b.mode;
    return label_before(a.session, b.session);
}

// Returns plain text, not markup: tests_table escapes it before placing it in a cell.
std::string cell_label(const Cell& c, Language lang) {
    std::string l = c.task == Task::tracker
                        ? text(lang, Text::study_test_tracker,
                               {std::to_string(c.level), std::to_string(c.mode)})
                        : text(lang, Text::study_test_labyrinth, {std::to_string(c.level)});
    if (!c.session.empty()) l += text(lang, Text::study_session_suffix, {c.session});
    return l;
}

struct Point {
    std::string subject;
    double value = kNA;
    // How many runs went into the mean; above 1 the tooltip says that the value is one.
    size_t runs = 0;
};

// Each subject's value of `name` in a cell: the mean over the subject's runs that have it.
std::vector<Point> cell_points(const Cell& c, const std::string& name) {
    // Averaging within a subject first gives each subject one point, however many runs they made.
    // Runs of 4, NA and 6 give 5 from two runs, and a subject without any value gets no point.
    std::vector<Point> points;
    for (const auto& [subject, runs] : c.by_subject) {
        double sum = 0;
        size_t n = 0;
        for (const Measures* m : runs) {
            const auto it = m->find(name);
            if (it == m->end() || is_na(it->second)) continue;
            sum += it->second;
            ++n;
        }
        if (n > 0) points.push_back({subject, sum / double(n), n});
    }
    return points;
}

struct StripRow {
    std::string label;
    std::vector<Point> points;
};

// Finds the span that all rows of a plot share. At least one row must have a point, or the limits
// stay infinite; task_section sees to that before it asks for a plot.
void value_range(const std::vector<StripRow>& rows, double* lo, double* hi) {
    *lo = INFINITY;
    *hi = -INFINITY;
    for (const StripRow& r : rows)
        for (const Point& p : r.points) {
            *lo = std::min(*lo, p.value);
            *hi = std::max(*hi, p.value);
        }
    // Leaves 6 % of the span free at each side. When all values are equal there is no span, so a
    // tenth of the value is used, at least 1: a lone 50 gives an axis from 45 to 55.
    const double pad = *hi - *lo > 1e-9 ? (*hi - *lo) * 0.06 : std::max(std::fabs(*lo) * 0.1, 1.0);
    *lo -= pad;
    *hi += pad;
}

// The box of a row: quartiles and median as a box, whiskers to the extremes.
bool draw_box(SvgPlot& p, const std::string& name, const std::vector<double>& sorted, double row,
              Language lang) {
    // The result tells strip_plot whether the legend has to explain boxes.
    if (sorted.size() < kMinBoxSubjects) return false;
    const double q1 = quantile(sorted, 0.25), med = quantile(sorted, 0.5),
                 q3 = quantile(sorted, 0.75);
    auto v = [&](double x) { return shown(name, x); };
    // A row is one unit high on the vertical axis, so the box fills its middle 56 %.
    p.rect(q1, row + 0.22, q3, row + 0.78, kBox,
           text(lang, Text::study_tip_box,
                {v(med), v(q1), v(q3), v(sorted.front()), v(sorted.back())}));
    // The lines are written as raw SVG and need pixels, so the row's positions are converted here
    // by the plot's own scale.
    const std::string yc = svg_num(p.py(row + 0.5)), yt = svg_num(p.py(row + 0.22)),
                      yb = svg_num(p.py(row + 0.78));
    auto line = [&](double x0, double x1, const std::string& y0, const std::string& y1,
                    const char* width) {
        p.raw("<line x1=\"" + svg_num(p.px(x0)) + "\" y1=\"" + y0 + "\" x2=\"" + svg_num(p.px(x1)) +
              "\" y2=\"" + y1 + "\" stroke=\"" + kBoxEdge + "\" stroke-width=\"" + width + "\"/>");
    };
    line(sorted.front(), q1, yc, yc, "1");
    line(q3, sorted.back(), yc, yc, "1");
    line(med, med, yt, yb, "2.5");
    return true;
}

// Draws one measure with a row per test. The box of a row goes in before its points, so that the
// points lie on top of it.
std::string strip_plot(const std::string& name, const std::vector<StripRow>& rows, Language lang) {
    const MeasureDef* d = find_measure(name, lang);
    size_t widest = 0;
    for (const StripRow& r : rows) widest = std::max(widest, utf8_length(r.label));
    PlotFrame f;
    f.id = "m-" + name;
    f.width = 980;
    // The left margin follows the longest label at about 6.3 pixels a character, within limits: 25
    // characters give 157 + 16 = 173, and 10 are raised to the minimum of 120.
    f.left = std::clamp(int(widest * 6.3) + 16, 120, 360);
    f.height = f.top + f.bottom + 38 * int(rows.size());
    value_range(rows, &f.x0, &f.x1);
    f.y0 = 0;
    // The vertical axis counts rows, with row 0 at the top because y_down is set.
    f.y1 = double(rows.size());
    f.y_down = true;
    f.y_ticks = false;
    f.title = name;
    f.x_label = name + (d && !d->unit.empty() ? " (" + d->unit + ")" : "");
    SvgPlot p(f);
    p.axes();
    bool boxes = false;
    for (size_t r = 0; r < rows.size(); ++r) {
        const double yc = p.py(double(r) + 0.5);
        p.label(f.left - 8, yc + 4, rows[r].label);
        // An empty row keeps its place with a note, so the rows are the same in every plot of the
        // task.
        if (rows[r].points.empty()) {
            p.label(f.left + p.area_width() / 2.0, yc + 4, text(lang, Text::study_no_values),
                    "middle");
            continue;
        }
        std::vector<double> sorted;
        for (const Point& pt : rows[r].points) sorted.push_back(pt.value);
        std::sort(sorted.begin(), sorted.end());
        // The call stands on the left of the || on purpose: the other way round, no box would be
        // drawn after the first.
        boxes = draw_box(p, name, sorted, double(r), lang) || boxes;
        for (size_t i = 0; i < rows[r].points.size(); ++i) {
            // The offset runs from -9 to 9 pixels: the first three subjects get -9, 3.6 and -3.6.
            // As 7 and 11 share no factor, eleven neighbouring subjects get eleven different
            // offsets, and the twelfth repeats the first.
            const Point& pt = rows[r].points[i];
            // Spread vertically by the subject's place, so equal values stay apart.
            const double dy = double(int(i * 7 % 11) - 5) * 1.8;
            const std::string v = shown(name, pt.value);
            const std::string tip =
                pt.runs > 1
                    ? text(lang, Text::study_tip_mean, {pt.subject, v, std::to_string(pt.runs)})
                    : text(lang, Text::study_tip_point, {pt.subject, v});
            p.raw("<circle cx=\"" + svg_num(p.px(pt.value)) + "\" cy=\"" + svg_num(yc + dy) +
                  "\" r=\"4\" fill=\"" + kPoint +
                  "\" fill-opacity=\"0.75\" stroke=\"#fff\" stroke-width=\"0.6\"><title>" +
                  html_escape(tip) + "</title></circle>");
        }
    }
    std::vector<std::pair<std::string, std::string>> legend{
        {text(lang, Text::legend_subject), kPoint}};
    if (boxes) legend.push_back({text(lang, Text::legend_quartiles), kBox});
    p.legend(legend);
    // The heading says what the measure is, in the page's language, and leads to its
    // definition; the plot under it is named by the measure alone.
    return "<div id=\"" + html_escape(name) + "\"><h3><a href=\"measures.html#" +
           html_escape(name) + "\"><code>" + html_escape(name) + "</code></a>" +
           (d ? " — " + inline_markdown(d->what) : "") + "</h3>\n" + p.str() + "</div>\n";
}

// The cells of the runs that count, and how many runs were left out.
struct StudyCells {
    std::vector<Cell> cells;
    // Taken over all cells, so a subject who did several tests is counted once.
    std::set<std::string> subjects;
    size_t counted = 0, practice = 0, incomplete = 0;
};

// Sorts out the runs that do not count and gathers the rest by task, level, mode and session.
StudyCells study_cells(const std::vector<StudyRun>& runs) {
    StudyCells out;
    std::map<std::tuple<int, int, int, std::string>, Cell> cells;
    for (const StudyRun& sr : runs) {
        const RunInfo& r = *sr.run;
        // Asked before completion, so a practice run that was broken off counts as practice and
        // not as incomplete too.
        if (is_practice(r)) {
            ++out.practice;
            continue;
        }
        if (!r.completed) {
            ++out.incomplete;
            continue;
        }
        // A tracker run that states no mode is placed with mode 1, and a run without a level goes
        // to level 0.
        const int mode = r.task == Task::tracker ? r.mode.value_or(1) : 0;
        Cell& c = cells[{int(r.task), r.level.value_or(0), mode, session_label(r)}];
        c.task = r.task;
        c.level = r.level.value_or(0);
        c.mode = mode;
        c.session = session_label(r);
        // Points into the runs passed in, so the cells are valid only as long as that vector is
        // unchanged.
        c.by_subject[r.subject_id].push_back(&sr.measures);
        ++c.runs;
        ++out.counted;
        out.subjects.insert(r.subject_id);
    }
    for (auto& [key, c] : cells) out.cells.push_back(std::move(c));
    // The map orders session labels as text, which would put "10" before "2"; cell_before restores
    // their natural order.
    std::sort(out.cells.begin(), out.cells.end(), cell_before);
    return out;
}

std::string tests_table(const StudyCells& sc, Language lang) {
    std::string s = "<h2>" + text(lang, Text::h_study_tests) + "</h2>\n<table>\n<tr><th>" +
                    text(lang, Text::col_test) + "</th><th>" + text(lang, Text::col_subjects) +
                    "</th><th>" + text(lang, Text::col_runs_counted) + "</th></tr>\n";
    for (const Cell& c : sc.cells)
        s += "<tr>" + td(html_escape(cell_label(c, lang))) +
             td(std::to_string(c.by_subject.size()), true) + td(std::to_string(c.runs), true) +
             "</tr>\n";
    return s + "</table>\n";
}

// Draws a plot for each measure that at least one test has a value for, and names the others in
// one line at the end. A task without counted runs leaves no section, not even its heading.
std::string task_section(const StudyCells& sc, Task task, Language lang) {
    std::vector<const Cell*> cells;
    for (const Cell& c : sc.cells)
        if (c.task == task) cells.push_back(&c);
    if (cells.empty()) return "";
    std::string s =
        "<h2>" +
        text(lang, task == Task::tracker ? Text::h_study_tracker : Text::h_study_labyrinth) +
        "</h2>\n";
    std::string missing;
    for (const std::string& name : measure_names(task == Task::tracker ? "Tracker" : "Labyrinth")) {
        std::vector<StripRow> rows;
        bool any = false;
        for (const Cell* c : cells) {
            // A row is added even when the cell has no points, which strip_plot then shows as a
            // test without values.
            rows.push_back({cell_label(*c, lang), cell_points(*c, name)});
            any = any || !rows.back().points.empty();
        }
        if (any)
            s += strip_plot(name, rows, lang);
        else
            missing += (missing.empty() ? "" : ", ") + std::string("<a href=\"measures.html#") +
                       html_escape(name) + "\"><code>" + html_escape(name) + "</code></a>";
    }
    if (!missing.empty())
        s += "<p class=\"small\">" + text(lang, Text::study_all_missing, {missing}) + "</p>\n";
    return s;
}

}  // namespace

// Puts the study page together. The index takes the page as current when runs_key equals what
// study_runs_key gives for the runs the index is built from, so the key must be made from that
// same set.
std::string study_page(const std::string& records_dir, const std::vector<StudyRun>& runs,
                       const std::string& runs_key, const std::string& fingerprint, Language lang) {
    const std::string title = text(lang, Text::study_title, {records_dir});
    std::string s =
        page_head(title, fingerprint, lang,
                  "<meta name=\"report-study-runs\" content=\"" + html_escape(runs_key) + "\">\n",
                  kStudyStyle);
    s += "<p class=\"nav\"><a href=\"index.html\">" + text(lang, Text::nav_all_runs) +
         "</a> · <a href=\"measures.html\">" + text(lang, Text::nav_measures) + "</a></p>\n";
    s += "<h1>" + html_escape(title) + "</h1>\n";
    const StudyCells sc = study_cells(runs);
    // The smallest number of subjects for a box comes from the constant that draw_box tests, so
    // the text and the plots cannot disagree.
    s += "<p>" +
         text(lang, Text::study_intro,
              {std::to_string(kMinBoxSubjects), std::to_string(sc.practice),
               std::to_string(sc.incomplete)}) +
         "</p>\n";
    // With no run left to count, the page ends here with a sentence in place of empty tables,
    // still properly closed.
    if (sc.counted == 0) return s + "<p>" + text(lang, Text::study_no_runs) + "</p>\n" + kPageEnd;
    s += "<p>" +
         text(lang, Text::study_counts,
              {std::to_string(sc.subjects.size()), std::to_string(sc.counted)}) +
         "</p>\n";
    s += tests_table(sc, lang);
    s += task_section(sc, Task::tracker, lang) + task_section(sc, Task::labyrinth, lang);
    s += "<p class=\"small\">" + text(lang, Text::measures_footer) + "</p>\n";
    return s + kPageEnd;
}

}  // namespace report
