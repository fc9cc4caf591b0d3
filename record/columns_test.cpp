#include "record/columns.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "hostio/json.h"
#include "record/dataset.h"

namespace {

// The columns docs/records.md gives for one data file: the names of its table's first
// column (several names in one cell stand for one column each), with their unit.
std::vector<std::pair<std::string, std::string>> documented(const std::string& kind) {
    std::ifstream in(std::string(DT_SOURCE_DIR) + "/docs/records.md");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string heading = "### `rec-" + kind + "`";
    size_t at = text.find(heading);
    if (at == std::string::npos) return {};
    const size_t end = text.find("\n#", at + heading.size());
    const std::string section = text.substr(at, end - at);
    std::vector<std::pair<std::string, std::string>> out;
    bool has_unit = section.find("| column | unit |") != std::string::npos;
    const std::regex row(R"(^\| ((?:`[a-z0-9_]+`(?:, )?)+) \|([^|]*)\|)");
    const std::regex name("`([a-z0-9_]+)`");
    size_t line_start = 0;
    while (line_start < section.size()) {
        size_t eol = section.find('\n', line_start);
        if (eol == std::string::npos) eol = section.size();
        const std::string line = section.substr(line_start, eol - line_start);
        line_start = eol + 1;
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        std::string unit = has_unit ? std::string(m[2]) : "";
        unit.erase(0, unit.find_first_not_of(' '));
        unit.erase(unit.find_last_not_of(' ') + 1);
        const std::string names = m[1];
        for (std::sregex_iterator i(names.begin(), names.end(), name), e; i != e; ++i)
            out.emplace_back((*i)[1], unit);
    }
    return out;
}

TEST(RecordColumns, AreTheOnesTheContractDocumentNames) {
    for (const record::DataKind& k : record::data_kinds()) {
        std::vector<std::pair<std::string, std::string>> ours;
        for (const record::Column& c : k.columns) ours.emplace_back(c.name, c.unit);
        EXPECT_EQ(ours, documented(k.kind)) << "rec-" << k.kind;
    }
}

TEST(RecordColumns, NamesAreLowerSnakeCaseWithTheirUnitsSuffix) {
    const std::regex snake("^[a-z][a-z0-9]*(_[a-z0-9]+)*$");
    for (const record::DataKind& k : record::data_kinds()) {
        std::set<std::string> seen;
        for (const record::Column& c : k.columns) {
            const std::string n = c.name, u = c.unit;
            EXPECT_TRUE(std::regex_match(n, snake)) << n;
            EXPECT_TRUE(seen.insert(n).second) << "twice in rec-" << k.kind << ": " << n;
            if (!u.empty()) {
                EXPECT_EQ(n.substr(n.size() - u.size() - 1), "_" + u) << n;
            }
        }
    }
}

TEST(DatasetDescription, ListsEveryColumnOnceAndKeepsWhatTheDatasetWasCalled) {
    std::string error;
    auto d = hostio::json::parse(record::dataset_description(""), &error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->find("@type")->text(), "Dataset");
    EXPECT_EQ(d->find("@context")->text(), "https://schema.org/");
    std::set<std::string> listed;
    for (const auto& v : d->find("variableMeasured")->items()) {
        EXPECT_TRUE(listed.insert(v.find("name")->text()).second) << v.find("name")->text();
        EXPECT_FALSE(v.find("description")->text().empty());
    }
    for (const record::DataKind& k : record::data_kinds())
        for (const record::Column& c : k.columns) EXPECT_TRUE(listed.count(c.name)) << c.name;
    // A name, a description and other keys given to the dataset stay; the variables are
    // brought up to date; a second pass changes nothing.
    const std::string mine =
        R"({"name": "Lab study 7", "description": "pilot", "license": "CC0", "variableMeasured": []})";
    const std::string again = record::dataset_description(mine);
    auto e = hostio::json::parse(again, &error);
    ASSERT_TRUE(e) << error;
    EXPECT_EQ(e->find("name")->text(), "Lab study 7");
    EXPECT_EQ(e->find("description")->text(), "pilot");
    EXPECT_EQ(e->find("license")->text(), "CC0");
    EXPECT_EQ(e->find("variableMeasured")->items().size(), listed.size());
    EXPECT_EQ(record::dataset_description(again), again);
}

}  // namespace
