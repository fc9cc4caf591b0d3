#include "hostio/json.h"

#include <gtest/gtest.h>

namespace {

using hostio::json::Value;

TEST(Json, WrittenValuesReadBackTheSame) {
    Value v = Value::object();
    v.set("program", Value::string("labyrinth"))
        .set("seed", Value::number(int64_t(764258400)))
        .set("bytes", Value::number(uint64_t(18446744073709551615u)))
        .set("completed", Value::boolean(false))
        .set("message", Value())
        .set("line", Value::string("  Петров 1\r\n\"quoted\" back\\slash\ttab\x01"))
        .set("ratio", Value::number(0.25, 3));
    Value list = Value::array();
    list.push(Value::string("--no-mouse")).push(Value::number(int64_t(-3)));
    v.set("words", list);
    Value nested = Value::object();
    nested.set("sha256", Value::string("ab"));
    v.set("files", Value::object().set("lab.pak", nested));
    v.set("seed", Value::number(int64_t(7)));  // replaced in place

    std::string error;
    auto back = hostio::json::parse(v.dump(), &error);
    ASSERT_TRUE(back) << error << "\n" << v.dump();
    EXPECT_EQ(back->dump(), v.dump());
    EXPECT_EQ(back->members().size(), 9u);
    EXPECT_EQ(back->members()[1].first, "seed");
    EXPECT_EQ(back->find("seed")->as_int(), 7);
    EXPECT_EQ(back->find("bytes")->text(), "18446744073709551615");
    EXPECT_FALSE(back->find("bytes")->as_int());  // beyond int64
    EXPECT_EQ(back->find("line")->text(), "  Петров 1\r\n\"quoted\" back\\slash\ttab\x01");
    EXPECT_TRUE(back->find("message")->is_null());
    EXPECT_EQ(back->find("ratio")->text(), "0.250");
    EXPECT_EQ(back->find("files")->find("lab.pak")->find("sha256")->text(), "ab");
    EXPECT_EQ(back->find("nothing"), nullptr);
}

TEST(Json, EscapesAndCharactersOfOtherWriters) {
    std::string error;
    auto v = hostio::json::parse(
        R"( { "a" : "\u0041\u00e9\u20ac\ud83d\ude00\/\b\f\n", "b":[1,-2.5e3,true,null,{}] } )",
        &error);
    ASSERT_TRUE(v) << error;
    EXPECT_EQ(v->find("a")->text(), "Aé€😀/\b\f\n");
    ASSERT_EQ(v->find("b")->items().size(), 5u);
    EXPECT_EQ(v->find("b")->items()[1].text(), "-2.5e3");
    EXPECT_EQ(v->find("b")->items()[1].as_double(), std::optional<double>(-2500));
    EXPECT_FALSE(v->find("a")->as_double().has_value());
    // A surrogate on its own (the grammar allows it) stands for no character: U+FFFD.
    auto lone = hostio::json::parse(R"("x\ud83d")", &error);
    ASSERT_TRUE(lone) << error;
    EXPECT_EQ(lone->text(), "x\xEF\xBF\xBD");
}

TEST(Json, BytesThatAreNotUtf8AreNotPassedOn) {
    EXPECT_EQ(hostio::json::quote("a\xff"
                                  "b\xc3"),
              "\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\"");
    EXPECT_EQ(hostio::json::quote("\xed\xa0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(Json, DamagedTextIsRefusedWithItsPlace) {
    const char* bad[] = {
        "",
        "{",
        "{\"a\" 1}",
        "{\"a\":1,}",
        "[1 2]",
        "\"open",
        "nul",
        "01x",
        "{\"a\":1} x",
        "[-]",
        "\"\\q\"",
        "\"\\u12\"",
        "1.",
        "{1:2}",
        "\"a\nb\"",
        "[1,]",
        "\"\\ud800\\u0041\"",
        "{\"a\": yes}",
        "\"a\tb\"",  // a control byte inside a string
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(hostio::json::parse(text, &error)) << text;
        EXPECT_NE(error.find("byte"), std::string::npos) << text;
    }
    std::string deep(100, '[');
    deep += std::string(100, ']');
    std::string error;
    EXPECT_FALSE(hostio::json::parse(deep, &error));
    EXPECT_NE(error.find("deep"), std::string::npos) << error;
}

}  // namespace
