#include "tests/record/record_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "frontend/platform.h"
#include "record/record.h"
#include "tests/support/run_folder.h"

namespace record_tests {

namespace fs = std::filesystem;

std::vector<RecordedRun> runs_in(const fs::path& record_dir) {
    std::vector<RecordedRun> runs;
    const fs::path data = record_dir / "data";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data, ec)) {
        const std::string n = e.path().filename().string();
        const std::string tail = "_session.json";
        if (n.size() <= tail.size() || n.compare(n.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        RecordedRun r;
        r.data_dir = data;
        r.stem = n.substr(0, n.size() - tail.size());
        std::string error;
        auto v = hostio::json::parse(test_support::read_file(e.path()), &error);
        EXPECT_TRUE(v) << n << ": " << error;
        if (v) r.session = *v;
        runs.push_back(std::move(r));
    }
    std::sort(runs.begin(), runs.end(),
              [](const RecordedRun& a, const RecordedRun& b) { return a.stem < b.stem; });
    return runs;
}

namespace {

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t comma = line.find(',', at);
        out.push_back(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) return out;
        at = comma + 1;
    }
}

}  // namespace

int Table::column(const std::string& name) const {
    auto it = std::find(header.begin(), header.end(), name);
    return it == header.end() ? -1 : int(it - header.begin());
}

const std::string& Table::at(size_t row, const std::string& name) const {
    static const std::string none = "<no such field>";
    const int c = column(name);
    if (c < 0 || row >= rows.size() || size_t(c) >= rows[row].size()) return none;
    return rows[row][size_t(c)];
}

long long Table::number(size_t row, const std::string& name) const {
    const std::string& s = at(row, name);
    return s.empty() || s == "NA" || s[0] == '<' ? -999999 : std::stoll(s);
}

size_t Table::count(const std::string& name, const std::string& value) const {
    size_t n = 0;
    for (size_t i = 0; i < rows.size(); ++i) n += at(i, name) == value;
    return n;
}

Table read_table(const fs::path& path) {
    const std::string text = test_support::read_file(path);
    Table t;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        const size_t eol = text.find('\n', at);
        if (eol == std::string::npos) {
            t.whole = false;
            break;
        }
        const std::vector<std::string> f = fields(text.substr(at, eol - at));
        if (first)
            t.header = f;
        else
            t.rows.push_back(f);
        first = false;
        at = eol + 1;
    }
    return t;
}

Table table(const RecordedRun& run, const std::string& kind) {
    return read_table(run.file("_rec-" + kind + "_data.csv"));
}

Replayed replay(const fs::path& session, const fs::path& dir) {
    test_support::install_records();
    pc::Options o;
    o.replay = session.string();
    o.dir = dir.string();
    Replayed r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.status = record::replay(o);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

}  // namespace record_tests
