#include "record/dataset.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "hostio/json.h"
#include "hostio/test_files.h"

namespace {

namespace fs = std::filesystem;
using Status = record::DescriptionUpdate::Status;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a folder's dataset_description.json becomes, for what was there before.
TEST(DatasetDescription, KeepsTheResearchersEditsAndFollowsNoLink) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& file, const fs::path& target)> make;
        Status status;
        bool left_as_it_was;
    };
    const auto fixture = [](const char* text) {
        return [text](const fs::path& file, const fs::path&) {
            hostio::fixtures::write_fixture(file, text);
        };
    };
    const Case cases[] = {
        {"missing", [](const fs::path&, const fs::path&) {}, Status::written, false},
        {"the researcher's keys",
         fixture("{\"license\": \"CC-BY-4.0\", \"author\": [\"A. Researcher\"]}"), Status::written,
         false},
        {"a syntax error", fixture("{\"license\": \"CC-BY-4.0\",\n"), Status::damaged, true},
        {"not an object", fixture("[\"license\"]"), Status::damaged, true},
        {"a link to a file",
         [](const fs::path& file, const fs::path& target) { fs::create_symlink(target, file); },
         Status::refused, true},
        {"a link to nothing",
         [](const fs::path& file, const fs::path& target) {
             fs::create_symlink(target.string() + ".none", file);
         },
         Status::refused, true},
        {"a folder", [](const fs::path& file, const fs::path&) { fs::create_directory(file); },
         Status::refused, true},
        {"a FIFO",
         [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); },
         Status::refused, true},
    };
    for (const Case& c : cases) {
        hostio::fixtures::TestFolder dir("dataset_test_");
        const fs::path file = dir.path() / "dataset_description.json";
        const fs::path target = dir.path() / "target.json";
        hostio::fixtures::write_fixture(target, "the target's bytes");
        c.make(file, target);
        const std::string before = fs::is_regular_file(fs::symlink_status(file)) ? read(file) : "";
        const record::DescriptionUpdate u = record::update_dataset_description(dir.str());
        EXPECT_EQ(int(u.status), int(c.status)) << c.what << ": " << u.message;
        EXPECT_EQ(read(target), "the target's bytes") << c.what;
        EXPECT_FALSE(fs::exists(target.string() + ".none")) << c.what;
        if (c.left_as_it_was) {
            EXPECT_NE(u.message.find("dataset_description.json"), std::string::npos) << c.what;
            if (fs::is_regular_file(fs::symlink_status(file))) {
                EXPECT_EQ(read(file), before) << c.what;
            }
            continue;
        }
        std::string error;
        const auto d = hostio::json::parse(read(file), &error);
        ASSERT_TRUE(d && d->is_object()) << c.what << ": " << error;
        EXPECT_TRUE(d->find("variableMeasured")) << c.what;
        if (!before.empty()) {
            EXPECT_EQ(d->find("license")->text(), "CC-BY-4.0") << c.what;
            EXPECT_EQ(d->find("author")->items().at(0).text(), "A. Researcher") << c.what;
        }
        // Once up to date, it is left alone.
        EXPECT_EQ(int(record::update_dataset_description(dir.str()).status), int(Status::current));
    }
}

}  // namespace
