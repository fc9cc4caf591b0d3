// Names compared as the file system sees them.
#include "hostio/places.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "hostio/test_files.h"

namespace {

namespace fs = std::filesystem;

TEST(Places, SameFileThroughLinksHardLinksAndDotDot) {
    const hostio::fixtures::TestFolder t("hostio_places_");
    fs::create_directories(t / "a/b");
    hostio::fixtures::write_fixture(t / "a/f", "x");
    fs::create_hard_link(t / "a/f", t / "hard");
    fs::create_symlink(t / "a", t / "link");
    hostio::fixtures::write_fixture(t / "other", "x");
    const std::string a = (t / "a").string(), f = (t / "a/f").string();
    EXPECT_TRUE(hostio::same_file(f, (t / "hard").string()));
    EXPECT_TRUE(hostio::same_file(f, (t / "link/f").string()));
    EXPECT_TRUE(hostio::same_file(a, (t / "a/b/..").string()));
    EXPECT_TRUE(hostio::same_file(a, (t / "link").string()));
    EXPECT_FALSE(hostio::same_file(f, (t / "other").string()));  // same bytes, another file
    EXPECT_FALSE(hostio::same_file((t / "none").string(), (t / "none").string()));
}

TEST(Places, InsideAFolderAtAnyDepthAndThroughLinks) {
    const hostio::fixtures::TestFolder t("hostio_places_");
    fs::create_directories(t / "rec/data");
    fs::create_directories(t / "recx");
    fs::create_symlink(t / "rec", t / "alias");
    const std::string rec = (t / "rec").string();
    struct Case {
        std::string path;
        bool inside;
    };
    const Case cases[] = {
        {(t / "rec/data").string(), true},
        {(t / "rec/new/deeper").string(), true},  // not there yet
        {(t / "alias/out").string(), true},       // through a link
        {(t / "recx/../rec/out").string(), true},
        {"rec/out", false},  // relative: another folder
        {rec, false},        // not inside itself
        {rec + "/", false},
        {(t / "alias").string(), false},
        {(t / "recx").string(), false},  // a name that starts alike
        {t.str(), false},                // above it
    };
    for (const Case& c : cases) EXPECT_EQ(hostio::lies_inside(c.path, rec), c.inside) << c.path;
    EXPECT_FALSE(hostio::lies_inside((t / "x").string(), (t / "none").string()));
}

}  // namespace
