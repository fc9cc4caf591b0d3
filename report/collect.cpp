/*
 * Turns folders of run records into one study: a CSV table with a row per run, a second with a row
 * per run and bin, and a JSON-LD text describing the columns of both. build_study_tables scans the
 * folders, has a pool of threads measure the runs, and joins the finished lines in order of stem.
 * For one run, make_row calls measure_run to read and analyse the record, then run_line to lay out
 * the fields. Problems are gathered through all these steps, and a single one keeps every table
 * empty. The tables are handed back as strings in StudyTables.
 */
#include "report/collect.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "hostio/files.h"
#include "hostio/text.h"
#include "report/labyrinth_measures.h"
#include "report/measure_defs.h"
#include "report/pages.h"
#include "report/records.h"
#include "report/text.h"
#include "report/tracker_measures.h"

namespace fs = std::filesystem;

namespace report {

namespace {

// One fixed column. The name goes into the table's header, and all three texts go into the JSON
// description.
struct Column {
    const char* name;
    const char* unit;  // "" without
    const char* description;
};

// The columns before the measures: who, what, how it ended and the results line's fields
// (the name, which the results line holds, is left out: the subject id stands for it).
const Column kRunColumns[] = {
    {"stem", "", "the run's file stem, sub-ID[_ses-LABEL]_task-TASK[_acq-practice]_run-STAMP"},
    {"subject_id", "", "the subject's code (letters and digits)"},
    {"task", "", "tracker or labyrinth"},
    {"run", "", "the run's stamp: the DOS clock at the program's start, YYYYMMDDTHHMMSS"},
    {"session", "",
     "the session label (the subject's visit at a station, ses- in the stem); NA for none"},
    {"acquisition", "",
     "practice for a practice run (acq-practice in the stem), kept apart from scored runs; NA "
     "for a scored run"},
    {"dos_start_time", "", "the DOS clock at the program's start"},
    {"program", "", "the program that ran"},
    {"version", "", "the build's version"},
    {"front_end", "", "headless or window"},
    {"level", "", "the level the test ran with"},
    {"mode", "", "the tracker's mode (1 one track, 2 two tracks); NA for the labyrinth"},
    {"size", "rooms", "the labyrinth's width and height in rooms; NA for the tracker"},
    {"completed", "", "1 when the test ran to its end, else 0"},
    {"end", "", "how the run ended"},
    {"exit_status", "", "the program's exit status"},
    {"record_complete", "",
     "1 when the record was written whole, 0 when writing it failed part-way (its measures "
     "stand for the part written); NA in records that do not say"},
    {"output_errors", "",
     "the outputs that failed after the start (wav, report, screenshot …), joined by +; none "
     "when none failed; NA in records that do not say"},
    {"results_score", "", "the tracker's results line: the score"},
    {"results_rooms", "rooms", "the labyrinth's results line: rooms of the labyrinth"},
    {"results_visited", "rooms", "the labyrinth's results line: rooms visited"},
    {"results_wrong", "rooms", "the labyrinth's results line: visited rooms drawn wrong"},
    {"results_time", "", "the results line's time of day"},
    {"results_date", "", "the results line's date"},
    {"language", "", "the language of the subject's texts (ru the original); NA for older records"},
};

// make_row writes its first seven fields in this order, so a column added or moved here needs the
// same change there. description_json skips the first four by position, because the runs table has
// described them already.
const Column kBinColumns[] = {
    {"stem", "", "the run's file stem"},
    {"subject_id", "", "the subject's code"},
    {"task", "", "tracker"},
    {"run", "", "the run's stamp"},
    {"bin", "", "the bin's number from 1: test seconds 10(bin-1)+1 to 10 bin"},
    {"first_test_s", "s", "the bin's first test second"},
    {"last_test_s", "s", "the bin's last test second"},
};

// A CSV field: quoted only if it must be.
std::string field(const std::string& v) {
    // A comma, quote or line break forces quotes, and a quote inside is doubled: a"b,c becomes
    // "a""b,c". An empty value stays empty, without quotes.
    if (v.find_first_of(",\"\n\r") == std::string::npos) return v;
    std::string q = "\"";
    for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Only a missing value gives NA; a present 0 is written as 0.
std::string opt_int(const std::optional<int>& v) {
    return v ? std::to_string(*v) : "NA";
}

// Keeps two cases apart: a record that says nothing about output errors gives NA, one that lists
// none gives "none". Two failed outputs come out as, say, wav+report.
std::string output_errors(const RunInfo& run) {
    if (!run.output_errors) return "NA";
    if (run.output_errors->empty()) return "none";
    std::string names;
    for (const RunInfo::OutputError& e : *run.output_errors)
        names += (names.empty() ? "" : "+") + e.output;
    return names;
}

// What a worker thread leaves for one run. Either error is set and row and bins are empty, or row
// is filled; bins may be empty even then, as it is for a labyrinth run.
struct RunRow {
    std::string stem;
    std::string row;   // the runs table's line
    std::string bins;  // the bins table's lines
    std::string error;
};

// What a run's record gives the tables: its measures, its bins and the results line's
// fields.
struct Measured {
    Measures m;
    std::vector<Bin> bins;
    // They start as NA because measure_run sets only the fields of the run's own task, and those
    // only when the analysis found a results line.
    std::string score = "NA", rooms = "NA", visited = "NA", wrong = "NA", rtime = "NA",
                rdate = "NA";
};

// Fills `out` by the run's task. On false, `error` comes from the read or analyse step that
// failed; the || stops at the first, so a record that could not be read is never analysed.
bool measure_run(const RunInfo& run, Measured* out, std::string* error) {
    if (run.task == Task::tracker) {
        TrackerRecord record;
        TrackerAnalysis a;
        if (!read_tracker_record(run, &record, error) || !analyse_tracker(run, record, &a, error))
            return false;
        out->m = a.measures;
        out->bins = a.bins;
        if (a.results) {
            out->score = format_number(a.results->score, 3);
            out->rtime = a.results->time;
            out->rdate = a.results->date;
        }
        return true;
    }
    LabyrinthRecord record;
    LabyrinthAnalysis a;
    if (!read_labyrinth_record(run, &record, error) || !analyse_labyrinth(run, record, &a, error))
        return false;
    out->m = a.measures;
    // A missing results line is no failure: the measures still count and the five fields stay NA.
    if (a.results) {
        out->rooms = std::to_string(a.results->rooms);
        out->visited = std::to_string(a.results->visited);
        out->wrong = std::to_string(a.results->wrong);
        out->rtime = a.results->time;
        out->rdate = a.results->date;
    }
    return true;
}

// The runs table's line of a run.
std::string run_line(const RunInfo& run, const Measured& d) {
    // One value for each entry of kRunColumns, in the same order. Nothing checks the match, so a
    // value added in one place only would shift every later column against its header.
    const std::vector<std::string> values = {
        run.stem,
        run.subject_id,
        task_name(run.task),
        run.run,
        run.session_label.empty() ? "NA" : run.session_label,
        run.acquisition.empty() ? "NA" : run.acquisition,
        run.dos_start_time.empty() ? "NA" : run.dos_start_time,
        run.program.empty() ? "NA" : run.program,
        run.version.empty() ? "NA" : run.version,
        run.front_end.empty() ? "NA" : run.front_end,
        opt_int(run.level),
        run.task == Task::tracker ? opt_int(run.mode) : "NA",
        run.task == Task::labyrinth ? opt_int(run.size) : "NA",
        run.completed ? "1" : "0",
        run.end.empty() ? "NA" : run.end,
        opt_int(run.exit_status),
        run.record_complete ? (*run.record_complete ? "1" : "0") : "NA",
        output_errors(run),
        d.score,
        d.rooms,
        d.visited,
        d.wrong,
        d.rtime,
        d.rdate,
        [&] {
            // A missing entry, one that is not a string and an empty string all give NA.
            const hostio::json::Value* v = run.session.find("language");
            return v && v->is_string() && !v->text().empty() ? v->text() : std::string("NA");
        }(),
    };
    std::string line;
    // The comma is left out while the line is still empty, which relies on the first value, the
    // stem, not being empty.
    for (const std::string& v : values) line += (line.empty() ? "" : ",") + field(v);
    for (const char* section : {"Tracker", "Labyrinth"})
        for (const std::string& name : measure_names(section)) {
            // Each row has the measures of both tasks, so that all rows have the same columns; a
            // measure this run's map lacks is passed on as kNA.
            const auto it = d.m.find(name);
            line += "," + format_measure(name, it == d.m.end() ? kNA : it->second, true);
        }
    return line + "\n";
}

// Runs on several threads at once, so it works only on its own locals and the run it is given. A
// failure is returned in `error` rather than reported here.
RunRow make_row(const RunInfo& run) {
    RunRow out;
    out.stem = run.stem;
    Measured d;
    if (!measure_run(run, &d, &out.error)) return out;
    out.row = run_line(run, d);
    for (const Bin& b : d.bins) {
        // The order must be that of bins_columns: the seven fixed columns, then the bin measures
        // as measure_names lists them. The task can be written as a constant because measure_run
        // fills bins for the tracker alone.
        out.bins += field(run.stem) + "," + field(run.subject_id) + ",tracker," + field(run.run) +
                    "," + std::to_string(b.bin) + "," + std::to_string(b.first_s) + "," +
                    std::to_string(b.last_s) + "," +
                    format_measure("bin_seconds", b.seconds, true) + "," +
                    format_measure("bin_scored_s", b.scored, true) + "," +
                    format_measure("bin_time_on_target_s", b.credited, true) + "," +
                    format_measure("bin_time_on_target_pct", b.pct, true) + "," +
                    format_measure("bin_mae_px", b.mae, true) + "," +
                    format_measure("bin_mae_deg", b.mae_deg, true) + "\n";
    }
    return out;
}

// Names are joined without quoting, so a column name must not hold a comma, quote or line break.
std::string header(const std::vector<std::string>& names) {
    std::string h;
    for (const std::string& n : names) h += (h.empty() ? "" : ",") + n;
    return h + "\n";
}

// Drops the folders, so out/runs.csv is described as runs.csv and the description does not depend
// on where the tables are put.
std::string leaf(const std::string& path) {
    return fs::path(path).filename().string();
}

// One schema.org PropertyValue as JSON. The unit is left out when empty, and only measures get a
// link, whose anchor is the measure's own name.
std::string property(const std::string& name, const std::string& unit,
                     const std::string& description, bool measure) {
    std::string p = "    {\"@type\": \"PropertyValue\", \"name\": \"" + json_escape(name) +
                    "\", \"description\": \"" + json_escape(description) + "\"";
    if (!unit.empty()) p += ", \"unitText\": \"" + json_escape(unit) + "\"";
    if (measure) p += ", \"url\": \"docs/measures.md#" + json_escape(name) + "\"";
    return p + "}";
}

// Lists the columns in table order: the run columns, both tasks' measures, then what the bins
// table adds.
std::string description_json(const std::string& runs_name) {
    std::vector<std::string> props;
    for (const Column& c : kRunColumns)
        props.push_back(property(c.name, c.unit, c.description, false));
    auto add_measures = [&](const char* section) {
        for (const std::string& name : measure_names(section)) {
            // The result is used without a check, so every name measure_names gives must have a
            // definition.
            const MeasureDef* d = find_measure(name);
            props.push_back(property(name, d->unit, d->what + ". " + d->formula, true));
        }
    };
    add_measures("Tracker");
    add_measures("Labyrinth");
    // The bins table's own columns (its first four are those of the runs table).
    for (size_t i = 4; i < std::size(kBinColumns); ++i)
        props.push_back(
            property(kBinColumns[i].name, kBinColumns[i].unit, kBinColumns[i].description, false));
    add_measures("Tracker, per 10-s bin");
    std::string j = "{\n  \"@context\": \"https://schema.org/\",\n  \"@type\": \"Dataset\",\n";
    j += "  \"name\": \"" + json_escape(leaf(runs_name)) + "\",\n";
    j += "  \"description\": \"One row per run (" + json_escape(leaf(runs_name)) +
         ") and one row per run and 10-s bin of test time (" +
         json_escape(leaf(bins_path_for(runs_name))) +
         "), collected from research records. Measures are defined in docs/measures.md; "
         "NA marks a value that is missing or not defined for the run.\",\n";
    j += "  \"distribution\": [\n    {\"@type\": \"DataDownload\", \"name\": \"" +
         json_escape(leaf(runs_name)) + "\", \"encodingFormat\": \"text/csv\"},\n" +
         "    {\"@type\": \"DataDownload\", \"name\": \"" +
         json_escape(leaf(bins_path_for(runs_name))) +
         "\", \"encodingFormat\": \"text/csv\"}\n  ],\n";
    j += "  \"variableMeasured\": [\n";
    // JSON allows no comma after the last element, hence the test for it.
    for (size_t i = 0; i < props.size(); ++i) j += props[i] + (i + 1 < props.size() ? ",\n" : "\n");
    return j + "  ]\n}\n";
}

}  // namespace

// The suffix goes before the extension: out/runs.csv gives out/runs_bins.csv, and plain runs gives
// runs_bins. Cutting the string itself keeps the folder part as the caller wrote it.
std::string bins_path_for(const std::string& runs_path) {
    const fs::path p(runs_path);
    const std::string ext = p.extension().string();
    const std::string stem =
        ext.empty() ? runs_path : runs_path.substr(0, runs_path.size() - ext.size());
    return stem + "_bins" + ext;
}

// Replaces the extension, or adds one where there is none: runs.csv and runs both give runs.json.
std::string description_path_for(const std::string& runs_path) {
    const fs::path p(runs_path);
    const std::string ext = p.extension().string();
    const std::string stem =
        ext.empty() ? runs_path : runs_path.substr(0, runs_path.size() - ext.size());
    return stem + ".json";
}

// The header's counterpart to run_line: both go through kRunColumns' order and then the same two
// sections, so they must change together.
std::vector<std::string> runs_columns() {
    std::vector<std::string> names;
    for (const Column& c : kRunColumns) names.push_back(c.name);
    for (const char* section : {"Tracker", "Labyrinth"})
        for (const std::string& n : measure_names(section)) names.push_back(n);
    return names;
}

// Must keep the order in which make_row writes a bin's fields.
std::vector<std::string> bins_columns() {
    std::vector<std::string> names;
    for (const Column& c : kBinColumns) names.push_back(c.name);
    for (const std::string& n : measure_names("Tracker, per 10-s bin")) names.push_back(n);
    return names;
}

// All or nothing: on false, `tables` holds no more than warnings, and `error`, which may be null,
// gets the list of problems. With no runs found and no problems it succeeds with header lines
// only. `threads` 0 means one per usable core.
bool build_study_tables(const std::vector<std::string>& records_dirs, const std::string& runs_name,
                        StudyTables* tables, std::string* error, unsigned threads) {
    *tables = StudyTables{};
    std::vector<RunInfo> runs;
    std::vector<std::string> problems;
    std::map<std::string, std::string> where;  // stem -> folder
    for (const std::string& dir : records_dirs) {
        std::vector<RunInfo> found;
        std::string e;
        if (!scan_records(dir, &found, &problems, &e, &tables->warnings)) {
            // A folder that cannot be scanned does not stop the others, so one call reports the
            // problems of all of them.
            problems.push_back(e);
            continue;
        }
        for (RunInfo& r : found) {
            // emplace leaves an existing entry alone, so for a stem met twice `it` still names the
            // first folder and the message can give both.
            const auto [it, fresh] = where.emplace(r.stem, dir);
            if (!fresh) {
                problems.push_back("run " + r.stem + " is in both " +
                                   hostio::printable(it->second, 100) + " and " +
                                   hostio::printable(dir, 100));
                continue;
            }
            runs.push_back(std::move(r));
        }
    }
    // Stems are unique by now, so the order of the rows depends neither on the order of the
    // folders nor on the threads.
    std::sort(runs.begin(), runs.end(),
              [](const RunInfo& a, const RunInfo& b) { return a.stem < b.stem; });
    // Sized before any thread starts: each worker assigns only to its own elements and the vector
    // never moves, so no lock is needed.
    std::vector<RunRow> rows(runs.size());
    if (threads == 0) threads = hostio::usable_cores();
    // No more threads than runs, but at least one: 3 runs on 8 cores use 3, and no runs use 1.
    threads = std::min<unsigned>(threads, unsigned(std::max<size_t>(runs.size(), 1)));
    std::atomic<size_t> next{0};
    auto work = [&]() {
        // Each next++ hands out an index once, so a thread that finishes early simply takes the
        // next run.
        for (size_t i = next++; i < runs.size(); i = next++) rows[i] = make_row(runs[i]);
    };
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread does a share of the work itself.
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // The rows may be read only after every thread has been joined.
    for (std::thread& t : pool) t.join();
    for (const RunRow& r : rows)
        if (!r.error.empty()) problems.push_back(r.error);
    if (!problems.empty()) {
        if (error) {
            *error = std::to_string(problems.size()) +
                     (problems.size() == 1 ? " problem" : " problems") + ", no table written:";
            // At most 20 are shown: 25 problems give 20 lines and then "5 more".
            const size_t shown = std::min<size_t>(problems.size(), 20);
            for (size_t i = 0; i < shown; ++i) *error += "\n  " + problems[i];
            if (shown < problems.size())
                *error += "\n  … and " + std::to_string(problems.size() - shown) + " more";
        }
        return false;
    }
    tables->runs_csv = header(runs_columns());
    tables->bins_csv = header(bins_columns());
    for (const RunRow& r : rows) {
        tables->runs_csv += r.row;
        tables->bins_csv += r.bins;
    }
    tables->description_json = description_json(runs_name);
    tables->runs = rows.size();
    return true;
}

}  // namespace report
