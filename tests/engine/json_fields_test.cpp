/*
 * Checks reading and writing JSON for types that list their fields in a templated Fields method.
 * Most tests start from a default value, overwrite it from JSON and compare its dump with that of
 * a second default value edited by hand, so fields that should have stayed alone are checked too.
 * A bad field is reported by its path while the others are still read, whereas text that does not
 * parse, or is not an object, changes nothing. The rest covers limits on fields, the wording of
 * parse errors, and round trips down to the bits of a float.
 */
#include "engine/json_fields.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace engine;

namespace {

// The values have gaps, so a number and a position cannot be confused: Ice is the third entry but
// is stored as 7.
enum class Surface { Asphalt = 0, Dirt = 2, Ice = 7 };

// Has to stay an aggregate with its members in this order, since the cases build it by position:
// Nested{5} sets Count and leaves Scale at 1.5 and Tag at "t".
struct Nested {
    int Count = 1;
    float Scale = 1.5f;
    std::string Tag = "t";
    template <class V>
    void Fields(V& v) {
        v("Count", Count);
        v("Scale", Scale);
        v("Tag", Tag);
    }
};

// Holds one field for each kind of value the reader handles. Several defaults are deliberately not
// empty, so that a container or optional which should be replaced, cleared or kept shows which of
// these happened. A new member must also be listed in Fields, or neither the reader nor the dumps
// used for comparing will see it.
struct Asset {
    std::string Id = "x";
    int Count = 3;
    bool On = true;
    std::vector<std::string> List{"a", "b", "c"};
    Nested N;
    // The cases include 9007199254740993, which is 2^53 + 1 and has no exact double, so a reader
    // that went through double would be caught.
    std::int64_t Big = 0;
    double Ratio = 0.25;
    float F = 0.5f;
    Surface Ground = Surface::Asphalt;
    std::map<std::string, int> Scores{{"ana", 1}};
    std::vector<Nested> Items;
    std::optional<int> MaybeInt = 4;
    std::optional<Nested> MaybeN;
    // Narrower than int, so 256 and -1 are valid JSON integers that still do not fit.
    std::uint8_t Small = 200;
    std::vector<std::vector<int>> Grid;
    nlohmann::json Extra;
    template <class V>
    void Fields(V& v) {
        v("Id", Id);
        v("Count", Count);
        v("On", On);
        v("List", List);
        v("N", N);
        v("Big", Big);
        v("Ratio", Ratio);
        v("F", F);
        v("Ground", Ground);
        v("Scores", Scores);
        v("Items", Items);
        v("MaybeInt", MaybeInt);
        v("MaybeN", MaybeN);
        v("Small", Small);
        v("Grid", Grid);
        v("Extra", Extra);
    }
};

// Asset has no equality operator, so the tests compare this text, which covers each field named in
// Fields.
std::string Dump(const Asset& a) { return ToJson(a).dump(); }

struct OverwriteCase {
    const char* name;
    const char* json;
    std::string error;                  // the whole expected error; empty when the read is clean
    std::function<void(Asset&)> apply;  // turns a default asset into the expected result
};

// Built on the first call and then shared. In each case apply must describe every difference from
// a default Asset, including the good fields that were read beside a bad one.
const std::vector<OverwriteCase>& OverwriteCases() {
    static const std::vector<OverwriteCase> cases = {
        {"empty object keeps everything", "{}", "", [](Asset&) {}},
        {"missing fields keep their values", R"({"Count": 9, "Id": "track"})", "",
         [](Asset& a) {
             a.Count = 9;
             a.Id = "track";
         }},
        {"unknown and differently cased keys are ignored", R"({"Unknown": [1, 2], "count": 5, "On": false})",
         "", [](Asset& a) { a.On = false; }},
        {"nested object is overwritten field by field", R"({"N": {"Scale": 2, "Tag": "u"}})", "",
         [](Asset& a) {
             // Count is absent from the inner object and stays 1. Nested objects are merged like
             // this, while vectors and maps are replaced as a whole.
             a.N.Scale = 2.f;
             a.N.Tag = "u";
         }},
        {"vector is replaced", R"({"List": ["z"]})", "", [](Asset& a) { a.List = {"z"}; }},
        {"vector can be emptied", R"({"List": []})", "", [](Asset& a) { a.List.clear(); }},
        {"vector elements start from defaults", R"({"Items": [{"Count": 5}, {}]})", "",
         [](Asset& a) {
             // Elements do not inherit from whatever the vector held before: {"Count": 5} becomes
             // 5, 1.5, "t" and {} becomes a plain Nested.
             a.Items = {Nested{5}, Nested{}};
         }},
        {"vector of vectors", R"({"Grid": [[1, 2], [], [3]]})", "",
         [](Asset& a) {
             a.Grid = {{1, 2}, {}, {3}};
         }},
        {"map is replaced", R"({"Scores": {"bo": 2, "cy": 3}})", "",
         [](Asset& a) {
             // The default entry "ana" is gone, as nothing is merged by key.
             a.Scores = {{"bo", 2}, {"cy", 3}};
         }},
        {"enum as its integer value", R"({"Ground": 7})", "", [](Asset& a) { a.Ground = Surface::Ice; }},
        {"optional set and optional nested created", R"({"MaybeInt": 5, "MaybeN": {"Count": 2}})", "",
         [](Asset& a) {
             a.MaybeInt = 5;
             // MaybeN was empty, so the object is created from Nested's defaults and only Count
             // comes from the JSON.
             a.MaybeN = Nested{2};
         }},
        {"null empties an optional", R"({"MaybeInt": null})", "", [](Asset& a) { a.MaybeInt.reset(); }},
        {"raw JSON field kept as is", R"({"Extra": {"a": [1, {"b": null}]}})", "",
         [](Asset& a) { a.Extra = nlohmann::json::parse(R"({"a": [1, {"b": null}]})"); }},

        // Numbers.
        {"integer field takes a whole float", R"({"Count": 3.0, "Small": 2e2})", "",
         [](Asset& a) {
             // 3.0 and 2e2 are floating-point numbers to the parser, but they have no fraction and
             // so count as integers. 3.5 is refused in a case further down.
             a.Count = 3;
             a.Small = 200;
         }},
        {"int64 limits are exact", R"({"Big": -9223372036854775808})", "",
         [](Asset& a) { a.Big = std::numeric_limits<std::int64_t>::min(); }},
        {"int64 beyond double precision is exact", R"({"Big": 9007199254740993})", "",
         [](Asset& a) { a.Big = 9007199254740993; }},
        {"float fields take integers", R"({"F": 2, "Ratio": -4, "N": {"Scale": 18446744073709551615}})", "",
         [](Asset& a) {
             a.F = 2.f;
             a.Ratio = -4.0;
             // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer, so this
             // also covers unsigned numbers going into a float. The float nearest to it is 2^64.
             a.N.Scale = 18446744073709551615.f;
         }},
        {"fractional value for an integer field", R"({"Count": 3.5, "Id": "y"})", "Count: expected integer",
         [](Asset& a) { a.Id = "y"; }},
        {"integer out of range of int", R"({"Count": 3000000000})", "Count: integer out of range",
         [](Asset&) {}},
        {"integer out of range of uint8", R"({"Small": 256, "Count": -1})", "Small: integer out of range",
         [](Asset& a) { a.Count = -1; }},
        {"negative for an unsigned field", R"({"Small": -1})", "Small: integer out of range", [](Asset&) {}},
        {"float beyond int64", R"({"Big": 1e19})", "Big: integer out of range", [](Asset&) {}},
        {"number too large for float", R"({"F": 1e39, "Ratio": 1e39})", "F: number out of range",
         [](Asset& a) { a.Ratio = 1e39; }},

        // Wrong JSON types keep the field, name it, and let the other fields through.
        {"string for an integer", R"({"Count": "7", "Id": "new"})", "Count: expected integer",
         [](Asset& a) { a.Id = "new"; }},
        {"null for a plain field", R"({"Count": null})", "Count: expected integer", [](Asset&) {}},
        {"number for a boolean", R"({"On": 1})", "On: expected boolean", [](Asset&) {}},
        {"number for a string", R"({"Id": 5})", "Id: expected string", [](Asset&) {}},
        {"string for a float", R"({"F": "1.5"})", "F: expected number", [](Asset&) {}},
        {"nested field of the wrong type", R"({"N": {"Count": true, "Tag": "u"}})",
         "N.Count: expected integer", [](Asset& a) { a.N.Tag = "u"; }},
        {"array for a nested object", R"({"N": [1]})", "N: expected object", [](Asset&) {}},
        {"string for a vector", R"({"List": "a"})", "List: expected array", [](Asset&) {}},
        {"bad vector element keeps the whole vector", R"({"List": ["ok", 2]})", "List[1]: expected string",
         [](Asset&) {}},
        {"bad field in a vector element keeps the whole vector",
         R"({"Items": [{"Count": 1}, {"Count": "x"}], "Count": 4})", "Items[1].Count: expected integer",
         [](Asset& a) { a.Count = 4; }},
        {"bad nested vector element", R"({"Grid": [[1], [2, 2.5]]})", "Grid[1][1]: expected integer",
         [](Asset&) {}},
        {"bad map value keeps the whole map", R"({"Scores": {"bo": "x"}})", "Scores.bo: expected integer",
         [](Asset&) {}},
        {"map key that is not a plain name is quoted", R"({"Scores": {"two words": true}})",
         R"(Scores["two words"]: expected integer)", [](Asset&) {}},
        {"enum given by name", R"({"Ground": "Ice"})", "Ground: expected integer", [](Asset&) {}},
        {"bad optional keeps its value", R"({"MaybeInt": "x"})", "MaybeInt: expected integer", [](Asset&) {}},
        {"optional nested of the wrong type stays empty", R"({"MaybeN": 5})", "MaybeN: expected object",
         [](Asset&) {}},
        {"optional nested keeps what did read", R"({"MaybeN": {"Count": "x", "Tag": "q"}})",
         "MaybeN.Count: expected integer",
         [](Asset& a) {
             // The optional is created even though its Count failed: Count falls back to the
             // default 1 and Tag is kept. A vector behaves differently, as one bad element
             // discards the whole new vector.
             a.MaybeN = Nested{};
             a.MaybeN->Tag = "q";
         }},
        {"every error is reported in field order", R"({"N": {"Tag": 3}, "On": 1, "Count": "a", "F": 8})",
         "Count: expected integer; On: expected boolean; N.Tag: expected string",
         [](Asset& a) { a.F = 8.f; }},
    };
    return cases;
}

TEST(JsonFieldsTest, OverwriteFromJsonCases) {
    for (const auto& c : OverwriteCases()) {
        SCOPED_TRACE(c.name);
        Asset expected;
        c.apply(expected);
        Asset fromText;
        const JsonResult r = OverwriteFromJson(fromText, std::string_view(c.json));
        EXPECT_EQ(r.ok, c.error.empty());
        EXPECT_EQ(static_cast<bool>(r), r.ok);
        EXPECT_EQ(r.error, c.error);
        // Compared for failing cases as well, which is what proves that a bad field kept its value
        // and its neighbours were read.
        EXPECT_EQ(Dump(fromText), Dump(expected));

        // The parsed-value overloads agree with the text one.
        Asset fromJson;
        const JsonResult rj = OverwriteFromJson(fromJson, nlohmann::json::parse(c.json));
        EXPECT_EQ(rj.error, c.error);
        EXPECT_EQ(Dump(fromJson), Dump(expected));
        // An ordered_json keeps the keys as the text has them, while a plain json sorts them.
        // Getting the same error from both shows that the order of errors comes from Fields: for
        // keys written N, On, Count, F the report still runs Count, On, N.Tag.
        Asset fromOrdered;
        const JsonResult ro = OverwriteFromJson(fromOrdered, nlohmann::ordered_json::parse(c.json));
        EXPECT_EQ(ro.error, c.error);
        EXPECT_EQ(Dump(fromOrdered), Dump(expected));
    }
}

// Here errorPart is only a piece of the message, where OverwriteCase holds the full text.
struct RejectedCase {
    const char* name;
    std::string text;
    std::string errorPart;
};

TEST(JsonFieldsTest, TextThatIsNotAJsonObjectLeavesTheAssetUntouched) {
    // Columns count from 1 and name the character where parsing stopped: {"Count": 4 has 11
    // characters, so its missing end is at column 12. In the deep case the object is level 1 and
    // its brackets start at column 11, so the bracket at column 265 opens level 256 and the one at
    // column 266 is the first beyond the limit.
    const std::vector<RejectedCase> cases = {
        {"empty text", "", "line 1, column 1"},
        {"plain words", "hello", "line 1, column 1"},
        {"truncated object", R"({"Count": 4)", "line 1, column 12"},
        {"trailing comma", R"({"Count": 4,})", "line 1, column 13"},
        {"missing comma on a later line", "{\n  \"Count\": 4\n  \"Id\": \"y\"\n}", "line 3, column 6"},
        {"invalid UTF-8 in a string", "{\"Id\": \"\xff\"}", "line 1, column 9"},
        {"number beyond double", R"({"Ratio": 1e400})", "'1e400'"},
        {"top-level array", R"([{"Count": 4}])", "expected a JSON object, got array"},
        {"top-level number", "42", "expected a JSON object, got number"},
        {"top-level string", R"("text")", "expected a JSON object, got string"},
        {"top-level null", "null", "expected a JSON object, got null"},
        {"a field nested 20,000 deep",
         R"({"Extra": )" + std::string(20000, '[') + std::string(20000, ']') + "}",
         "line 1, column 266: nesting deeper than 256 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Asset asset;
        // 11 is neither the default 3 nor the 4 used in the texts, so both a partial read and a
        // reset to defaults would show up.
        asset.Count = 11;
        const JsonResult r = OverwriteFromJson(asset, std::string_view(c.text));
        EXPECT_FALSE(r);
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
        Asset untouched;
        untouched.Count = 11;
        EXPECT_EQ(Dump(asset), Dump(untouched));
    }
}

TEST(JsonFieldsTest, NonFiniteValuesAreRejected) {
    // Text cannot hold them, but a value built in code can.
    Asset a;
    const nlohmann::json j = {{"Ratio", std::numeric_limits<double>::infinity()},
                              {"F", std::numeric_limits<double>::quiet_NaN()},
                              {"Count", -std::numeric_limits<double>::infinity()}};
    const JsonResult r = OverwriteFromJson(a, j);
    // The same infinity is reported in two ways: for Count it is not a whole number, for Ratio it
    // is a number that does not fit.
    EXPECT_EQ(r.error, "Count: expected integer; Ratio: number out of range; F: number out of range");
    EXPECT_EQ(Dump(a), Dump(Asset{}));
}

struct Part {
    float Height = 1;
    template <class V>
    void Fields(V& v) {
        // This limit is checked for each element of a Parts vector, and the error carries the full
        // path, as in Parts[1].Height.
        v("Height", Height, InRange(0, 50));
    }
};

// Fields with limits, the way content declares them.
struct Limited {
    float Length = 1;
    int Delay = 5;
    double Speed = 0;  // out of its own limits: a default is never checked
    std::vector<int> Ids{7};
    std::vector<Part> Parts{Part{}};
    template <class V>
    void Fields(V& v) {
        // Both ends belong to the range: the first case reads Length 200 and Delay 0 without an
        // error.
        v("Length", Length, InRange(0, 200));
        v("Delay", Delay, InRange(0, 60));
        // Unlike InRange, the lower end is shut out, so 0 read from JSON is refused while 0.5
        // passes.
        v("Speed", Speed, Positive(100));
        // A limit can be any callable that returns an error text, empty when the value is fine.
        // The text is joined straight onto the field name, so it starts with the index: for [1,
        // -4] it returns "[1]: no such id" and the report reads "Ids[1]: no such id". The old Ids
        // are then kept.
        v("Ids", Ids, [](const std::vector<int>& ids) {
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (ids[i] < 0) return "[" + std::to_string(i) + "]: no such id";
            return std::string();
        });
        v("Parts", Parts);
    }
};

TEST(JsonFieldsTest, ValuesBeyondAFieldsLimitsAreRefusedAndNamed) {
    struct Case {
        const char* json;
        std::string error;
        std::function<void(Limited&)> apply;
    };
    const std::vector<Case> cases = {
        {R"({"Length": 200, "Delay": 0, "Speed": 0.5, "Ids": [0, 3]})", "",
         [](Limited& l) {
             l.Length = 200;
             l.Delay = 0;
             l.Speed = 0.5;
             l.Ids = {0, 3};
         }},
        {"{}", "", [](Limited&) {}},
        // 3e38 is a finite float: only the limit stands between it and the physics.
        {R"({"Length": 3e38, "Delay": 9})", "Length: 3e+38 is out of range (0 to 200)",
         [](Limited& l) { l.Delay = 9; }},
        {R"({"Length": -3})", "Length: -3 is out of range (0 to 200)", [](Limited&) {}},
        {R"({"Length": 0.1, "Delay": 1000000000})", "Delay: 1000000000 is out of range (0 to 60)",
         [](Limited& l) { l.Length = 0.1f; }},
        {R"({"Speed": 0})", "Speed: 0 is out of range (above 0, at most 100)", [](Limited&) {}},
        {R"({"Speed": 1e300})", "Speed: 1e+300 is out of range (above 0, at most 100)", [](Limited&) {}},
        {R"({"Ids": [1, -4]})", "Ids[1]: no such id", [](Limited&) {}},
        {R"({"Length": "long"})", "Length: expected number", [](Limited&) {}},
        {R"({"Parts": [{"Height": 2}, {"Height": 60}]})", "Parts[1].Height: 60 is out of range (0 to 50)",
         [](Limited&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Limited got, expected;
        c.apply(expected);
        // Limits do not stop the read. With Length 0.1 and Delay 1000000000, Length is stored and
        // Delay stays at 5.
        const JsonResult r = OverwriteFromJson(got, std::string_view(c.json));
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(ToJson(got).dump(), ToJson(expected).dump());
    }
}

TEST(JsonFieldsTest, ParseJsonReportsOneLineWithPosition) {
    std::string error = "stale";
    auto ok = ParseJson(R"({"a": [1, 2.5, "x"]})", &error);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ((*ok)["a"][2], "x");

    auto bad = ParseJson("{\"a\": 1,\n\"b\": }", &error);
    EXPECT_FALSE(bad.has_value());
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the text. The stray brace is the sixth character of the second line.
    EXPECT_EQ(error.rfind("parse error at line 2, column 6", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // A caller that does not want the message may pass null.
    EXPECT_FALSE(ParseJson("{", nullptr).has_value());
}

// Settings files hold keys and tokens: a broken one is reported by position, never by quoting its text.
TEST(JsonFieldsTest, ParseErrorsNeverQuoteTheText) {
    std::string error;
    // The raw line break inside the string is illegal in JSON, so parsing stops just after the
    // value has been read, when a message that quoted the latest input would reveal it.
    EXPECT_FALSE(ParseJson("{\"ApiKey\": \"3f1c2b7e-secret\n\"}", &error).has_value());
    EXPECT_EQ(error.rfind("parse error at line", 0), 0u) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    EXPECT_EQ(error.find("3f1c"), std::string::npos) << error;
}

TEST(JsonFieldsTest, ToJsonWritesFieldsInDeclarationOrder) {
    Asset a;
    // The adjacent literals form one string. An empty optional and an unset raw JSON field are
    // both written as null, so their keys never disappear.
    EXPECT_EQ(ToJson(a).dump(),
              R"({"Id":"x","Count":3,"On":true,"List":["a","b","c"],"N":{"Count":1,"Scale":1.5,"Tag":"t"},)"
              R"("Big":0,"Ratio":0.25,"F":0.5,"Ground":0,"Scores":{"ana":1},"Items":[],"MaybeInt":4,)"
              R"("MaybeN":null,"Small":200,"Grid":[],"Extra":null})");

    // Floats are written in their shortest form, not as the widened double.
    a.F = 0.1f;
    a.N.Scale = 3.4028235e38f;
    a.Ground = Surface::Dirt;
    const auto j = ToJson(a);
    // Widened to double, 0.1f would print as 0.10000000149011612.
    EXPECT_EQ(j["F"].dump(), "0.1");
    EXPECT_EQ(j["N"]["Scale"].dump(), "3.4028235e+38");
    EXPECT_EQ(j["Ground"], 2);
}

TEST(JsonFieldsTest, RoundTripThroughTextRestoresEveryField) {
    // Every field is moved off its default, because back starts from the defaults and a field
    // skipped in writing or reading would otherwise pass unnoticed.
    Asset a;
    a.Id = "Ünïcödé \"quoted\" 🏎️ \\ /";
    a.Count = std::numeric_limits<int>::min();
    a.On = false;
    a.List = {"", "b"};
    a.N = {-7, -0.0f, "nested"};
    a.Big = std::numeric_limits<std::int64_t>::max();
    a.Ratio = 0.1;
    // The smallest float above zero, which any loss on the way would turn into 0.
    a.F = std::numeric_limits<float>::denorm_min();
    a.Ground = Surface::Ice;
    a.Scores = {{"", 0}, {"x y", -1}};
    a.Items = {Nested{1, 0.3f, "i"}, Nested{2, 1e-30f, "j"}};
    // Written as null, which must then empty the 4 that back starts with.
    a.MaybeInt.reset();
    a.MaybeN = Nested{9, 2.5f, "m"};
    a.Small = 0;
    a.Grid = {{}, {1, -2}};
    a.Extra = {{"k", {1, "two", nullptr}}};

    Asset back;
    const JsonResult r = OverwriteFromJson(back, std::string_view(ToJson(a).dump()));
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(Dump(back), Dump(a));
    // Compared as bits because -0.0f == 0.0f is true and would hide a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back.N.Scale), std::bit_cast<std::uint32_t>(-0.0f));
    EXPECT_EQ(back.F, a.F);
    EXPECT_EQ(back.Ratio, 0.1);
    EXPECT_EQ(back.Big, a.Big);
    EXPECT_FALSE(back.MaybeInt.has_value());

    // Straight from the written value, without text in between.
    Asset direct;
    ASSERT_TRUE(OverwriteFromJson(direct, ToJson(a)));
    EXPECT_EQ(Dump(direct), Dump(a));
}

struct FloatBox {
    float V = 0;
    // The parameter is called V_ because a parameter named V would hide the field inside this
    // method.
    template <class V_>
    void Fields(V_& v) {
        v("V", V);
    }
};

TEST(JsonFieldsTest, SampledFloatsRoundTripBitForBit) {
    std::vector<float> values = {std::numeric_limits<float>::max(),
                                 -std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::denorm_min(),
                                 16777217.f,
                                 0.1f,
                                 1.f / 3.f,
                                 -0.f};
    // A fixed start value gives the same samples on every run, so a failure can be repeated. It
    // must not be zero, since the shifts and XORs below would then yield zero forever.
    std::uint32_t x = 0x9e3779b9u;
    while (values.size() < 5000) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const float f = std::bit_cast<float>(x);
        // Random bits can also form infinities and NaNs, which JSON text cannot hold.
        if (std::isfinite(f)) values.push_back(f);
    }
    int mismatches = 0;
    for (float f : values) {
        FloatBox box{f};
        // Starts at 1 rather than 0, so a read that left the field alone would not pass for the
        // zero values.
        FloatBox back{1.f};
        const JsonResult r = OverwriteFromJson(back, std::string_view(ToJson(box).dump()));
        if (!r || std::bit_cast<std::uint32_t>(back.V) != std::bit_cast<std::uint32_t>(f)) {
            // Only the first five mismatches are printed in detail, but all are counted for the
            // final check.
            if (++mismatches <= 5)
                ADD_FAILURE() << "float bits " << std::hex << std::bit_cast<std::uint32_t>(f)
                              << " came back as " << std::bit_cast<std::uint32_t>(back.V) << " (" << r.error
                              << ")";
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
