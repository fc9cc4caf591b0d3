#include "hostio/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printable, ControlBytesAndBrokenUtf8AreEscapedAndLongTokensCut) {
    using namespace std::string_literals;
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"results.fnr", "results.fnr"},
        {"\x1b[2J", "\\x1b[2J"},                 // an escape sequence
        {"a\0b"s, "a\\x00b"},                    // a NUL does not cut the message
        {"line\nnext\r", "line\\x0anext\\x0d"},  // nor does a line end
        {"back\\slash", "back\\\\slash"},        // a backslash is not ambiguous
        {"Иванов", "Иванов"},                    // UTF-8 text stays readable
        {"\xff\xfe", "\\xff\\xfe"},              // not UTF-8
        {"\xc0\xaf", "\\xc0\\xaf"},              // an overlong form
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},     // a surrogate
        {"\xc2\x9b"
         "1m",
         "\\xc2\\x9b1m"},   // C1 CSI
        {"\xd0", "\\xd0"},  // a sequence cut short
        {"\x7f", "\\x7f"},
    };
    for (const Case& c : cases) EXPECT_EQ(hostio::printable(c.in), c.out) << c.out;
}

TEST(Printable, CutsAfterTheGivenNumberOfCharacters) {
    EXPECT_EQ(hostio::printable(std::string(50'000'000, 'x')), std::string(60, 'x') + "…");
    EXPECT_EQ(hostio::printable("Иванов", 3), "Ива…");
    EXPECT_EQ(hostio::printable("abc", 3), "abc");
    // An escaped byte counts as one character of the token.
    EXPECT_EQ(hostio::printable("\x01\x02\x03\x04", 2), "\\x01\\x02…");
}

TEST(Printable, PathsAreShownWholeUpToTheirOwnLimit) {
    const std::string deep = "/home/lab/studies/2024/spring/group-b/session-03/subject-17/end.png";
    EXPECT_EQ(hostio::printable_path(deep), deep);
    EXPECT_EQ(hostio::printable_path(std::string(5000, 'd')),
              std::string(hostio::kPathChars, 'd') + "…");
    // A Windows path's backslashes are its separators; elsewhere a backslash is doubled.
    EXPECT_EQ(hostio::printable("C:\\Lab\\x\n", 60, true), "C:\\Lab\\x\\x0a");
    EXPECT_EQ(hostio::printable_path("a\\b"), hostio::kBackslashSeparates ? "a\\b" : "a\\\\b");
}

}  // namespace
