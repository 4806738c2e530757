#include "engine/json_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;

namespace {

std::string Repeat(std::string_view unit, std::size_t n) {
    std::string s;
    s.reserve(unit.size() * n);
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
}
std::string Arrays(std::size_t depth) { return Repeat("[", depth) + Repeat("]", depth); }
std::string Objects(std::size_t depth) { return Repeat(R"({"a":)", depth) + "1" + Repeat("}", depth); }

struct HostileText {
    const char* name;
    std::string text;
    std::string error;  // empty: read as JSON; else the start of the one-line reason
};

// Each of these would once have parsed, and the copy, dump or walk of the value that followed ran out of
// stack a few thousand levels down.
std::vector<HostileText> HostileTexts() {
    const std::string tooDeep = "parse error at line 1, column 257: nesting deeper than 256 levels";
    return {
        {"20,000 nested arrays", Arrays(20000), tooDeep},
        {"20,000 nested objects", Objects(20000), "parse error at line 1, column 1281: nesting deeper"},
        {"deep inside an ordinary document", R"({"firebase": {"remote": {"x": )" + Arrays(5000) + "}}}",
         "parse error at line 1, column 284: nesting deeper"},
        {"nesting that never closes", Repeat("[", 300), tooDeep},
        {"arrays and objects mixed", Repeat(R"([{"k":)", 200) + "0" + Repeat("}]", 200),
         "parse error at line 1, column 769: nesting deeper"},
        {"the line of the bracket that goes too deep", "\n\n  " + Arrays(300),
         "parse error at line 3, column 259: nesting deeper"},
        {"exactly at the limit", Arrays(kJsonMaxDepth), ""},
        {"one past the limit", Arrays(kJsonMaxDepth + 1), tooDeep},
        {"brackets inside a string are text", R"([")" + Repeat("[{", 20000) + R"("])", ""},
        {"an escaped quote does not end the string", R"(["\")" + Repeat("[", 20000) + R"("])", ""},
        {"an escaped backslash does", R"(["\\", )" + Arrays(300) + "]",
         "parse error at line 1, column 263: nesting deeper"},
        {"closers beyond the openers do not buy depth", "]]]]" + Arrays(300),
         "parse error at line 1, column 261: nesting deeper"},
    };
}

TEST(JsonReadTest, NestingBeyondTheLimitIsMalformedJson) {
    for (const HostileText& c : HostileTexts()) {
        SCOPED_TRACE(c.name);
        std::string error = "stale", orderedError = "stale";
        const auto j = ParseJson(c.text, &error);
        const auto o = ParseOrderedJson(c.text, &orderedError);
        if (c.error.empty()) {
            ASSERT_TRUE(j.has_value()) << error;
            ASSERT_TRUE(o.has_value()) << orderedError;
            // What is let through can be copied and written out again.
            const nlohmann::json copy = *j;
            EXPECT_EQ(copy.dump(), j->dump());
            EXPECT_EQ(o->dump(), j->dump());
            EXPECT_EQ(ReadJson(c.text), *j);
            continue;
        }
        EXPECT_FALSE(j.has_value());
        EXPECT_FALSE(o.has_value());
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(orderedError, error);
        // The throwing readers fail the way nlohmann's own parser does, so callers keep their error path.
        EXPECT_THROW(ReadJson(c.text), nlohmann::json::parse_error);
        EXPECT_THROW(ReadOrderedJson(c.text), nlohmann::json::parse_error);
    }
}

TEST(JsonReadTest, ThrowingReaderKeepsTheLibrarysMessageAndId) {
    try {
        ReadJson(Arrays(kJsonMaxDepth + 1));
        FAIL() << "no exception";
    } catch (const nlohmann::json::parse_error& e) {
        EXPECT_EQ(e.id, 101);
        EXPECT_EQ(e.byte, kJsonMaxDepth + 1);
        EXPECT_STREQ(e.what(), "[json.exception.parse_error.101] parse error at line 1, column 257: "
                               "nesting deeper than 256 levels");
    }
    // Other faults are still the parser's own.
    EXPECT_THROW(ReadJson("{\"a\": }"), nlohmann::json::parse_error);
    EXPECT_EQ(ReadOrderedJson(R"({"b": 1, "a": [2]})").dump(), R"({"b":1,"a":[2]})");
}

}  // namespace
