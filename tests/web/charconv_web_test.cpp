// The web build's floating-point to_chars/from_chars (engine/compat/charconv) against what the native
// standard library writes for the same values; traces and log lines carry these texts, so they must match.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace {

// Written by the native build's libstdc++.
struct DoubleCase {
    // The tables give values as hex literals, which fix the exact bits without any decimal
    // rounding.
    double value;
    // Text with no format given: the shorter of fixed and scientific notation, with fixed winning
    // a tie. 100 beats 1e+02, 1e+20 beats its 21 digits, and 0.000123 ties with 1.23e-04 at eight
    // characters, so it stays fixed.
    const char* plain;
    // The exponent has a sign and at least two digits, and a third only when needed, as in 5e-324.
    const char* scientific;
};
constexpr DoubleCase kDoubles[] = {
    {0x0p+0, "0", "0e+00"},
    {-0x0p+0, "-0", "-0e+00"},
    {0x1p+0, "1", "1e+00"},
    {0x1.999999999999ap-4, "0.1", "1e-01"},
    {0x1.5555555555555p-2, "0.3333333333333333", "3.333333333333333e-01"},
    {0x1.5af1d78b58c4p+66, "1e+20", "1e+20"},
    {0x1.b1ae4d6e2ef5p+69, "1e+21", "1e+21"},
    {0x1.4f8b588e368f1p-17, "1e-05", "1e-05"},
    {0x1.ad7f29abcaf48p-24, "1e-07", "1e-07"},
    {0x1.b69b4ba630f35p+56, "123456789012345680", "1.2345678901234568e+17"},
    {0x0.0000000000001p-1022, "5e-324", "5e-324"},
    {0x1.fffffffffffffp+1023, "1.7976931348623157e+308", "1.7976931348623157e+308"},
    {0x1.9p+6, "100", "1e+02"},
    {0x1.34ap+10, "1234.5", "1.2345e+03"},
    {0x1.01f31f46ed246p-13, "0.000123", "1.23e-04"},
    {0x1.c6bf52634p+49, "1e+15", "1e+15"},
    {0x1.1c37937e08p+53, "1e+16", "1e+16"},
    {0x1.0f0cf064dd592p+73, "1e+22", "1e+22"},
    {0x1.12e0be826d695p-32, "2.5e-10", "2.5e-10"},
    {-0x1.51p+5, "-42.125", "-4.2125e+01"},
    {0x1p+53, "9007199254740992", "9.007199254740992e+15"},
    {0x1.249ad2594c37dp+332, "1e+100", "1e+100"},
};
struct FloatCase {
    float value;
    const char* plain;
};
constexpr FloatCase kFloats[] = {
    {0x0p+0f, "0"},
    {0x1p+0f, "1"},
    {0x1.99999ap-4f, "0.1"},
    {0x1.555556p-2f, "0.33333334"},
    {0x1.5af1d8p+66f, "1e+20"},
    {0x1p+24f, "16777216"},
    {0x1.4f8b58p-17f, "1e-05"},
    {0x1.fffffep+127f, "3.4028235e+38"},
    {0x1p-149f, "1e-45"},
    {-0x1.dp+2f, "-7.25"},
    {0x1.e240b4p+16f, "123456.7"},
    {0x1.2a05f2p+33f, "1e+10"},
    {0x1.86ap+16f, "1e+05"},
    {0x1.2d687p+20f, "1234567"},
    {0x1.333334p-2f, "0.3"},
};

template <class T>
std::string Text(T v) {
    // The shortest text of a double takes at most 24 characters, so 64 leaves ample room. No
    // terminator is written, so the string is built up to the returned pointer.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    EXPECT_EQ(r.ec, std::errc());
    return std::string(buf, r.ptr);
}

TEST(WebCharconv, WritesWhatTheNativeLibraryWrites) {
    for (const auto& c : kDoubles) {
        EXPECT_EQ(Text(c.value), c.plain);
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, c.value, std::chars_format::scientific);
        EXPECT_EQ(std::string(buf, r.ptr), c.scientific);
    }
    for (const auto& c : kFloats) EXPECT_EQ(Text(c.value), c.plain);
    char tiny[3];
    // The text 1234.5 needs six characters and only three are there, so the call must report an
    // error.
    EXPECT_EQ(std::to_chars(tiny, tiny + sizeof tiny, 1234.5).ec, std::errc::value_too_large);
}

// Whatever is written reads back as the same bits, for doubles and floats alike.
TEST(WebCharconv, ShortestTextReadsBackExactly) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        // Raw bit patterns reach all magnitudes, subnormals included, where a uniform range would
        // give mostly large values. The float takes the low 32 bits.
        const auto bits = random();
        const double d = std::bit_cast<double>(bits);
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        // Infinities and NaNs are left out; the text of a NaN need not carry its payload bits.
        if (std::isfinite(d)) {
            const std::string t = Text(d);
            double back = 0;
            auto r = std::from_chars(t.data(), t.data() + t.size(), back);
            ASSERT_EQ(r.ec, std::errc()) << t;
            // Compares bits because == would accept 0 for -0.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(back), bits) << t;
        }
        if (std::isfinite(f)) {
            const std::string t = Text(f);
            float back = 0;
            auto r = std::from_chars(t.data(), t.data() + t.size(), back);
            ASSERT_EQ(r.ec, std::errc()) << t;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(f)) << t;
        }
    }
}

// The standard's grammar: how far a read gets, and what it refuses.
TEST(WebCharconv, ReadsTheStandardGrammar) {
    struct Case {
        std::string_view text;
        std::chars_format format;
        std::errc ec;
        // Characters read, counted from the start. It is 0 when nothing matches, but 5 for 1e999,
        // where the whole number is recognised before its size is refused.
        std::size_t consumed;
        // A failed read leaves the variable untouched, so the error cases expect the 0 it was set
        // to beforehand.
        double value;
    };
    const auto g = std::chars_format::general;
    // The format changes what the same text means: with fixed, 1e5 stops before the e and reads 1,
    // while scientific refuses 15 because it has no exponent.
    const Case cases[] = {
        {"12.5", g, std::errc(), 4, 12.5},
        {"-0.25e2x", g, std::errc(), 7, -25},
        {".5", g, std::errc(), 2, 0.5},
        {"5.", g, std::errc(), 2, 5},
        {"1e", g, std::errc(), 1, 1},  // an exponent without digits is not part of the number
        {"1e+", g, std::errc(), 1, 1},
        {"2E3", g, std::errc(), 3, 2000},
        {"+1", g, std::errc::invalid_argument, 0, 0},
        {" 1", g, std::errc::invalid_argument, 0, 0},
        {".", g, std::errc::invalid_argument, 0, 0},
        {"-", g, std::errc::invalid_argument, 0, 0},
        {"0x10", g, std::errc(), 1, 0},  // hex only with chars_format::hex
        {"1e5", std::chars_format::fixed, std::errc(), 1, 1},
        {"15", std::chars_format::scientific, std::errc::invalid_argument, 0, 0},
        {"1e999", g, std::errc::result_out_of_range, 5, 0},
        {"infinity!", g, std::errc(), 8, HUGE_VAL},
        {"-INF", g, std::errc(), 4, -HUGE_VAL},
    };
    for (const Case& c : cases) {
        double v = 0;
        auto r = std::from_chars(c.text.data(), c.text.data() + c.text.size(), v, c.format);
        EXPECT_EQ(r.ec, c.ec) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(r.ptr - c.text.data()), c.consumed) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // NaN stands apart from the table because it equals nothing, itself included. The bracketed
    // part belongs to it and must be consumed as well.
    double nan = 0;
    const std::string_view n = "nan(123)";
    auto r = std::from_chars(n.data(), n.data() + n.size(), nan);
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_EQ(r.ptr, n.data() + n.size());
    // 1e-50 fits a double but lies below the smallest float, about 1e-45, so the range check has
    // to use the target type.
    float f = 0;
    const std::string_view small = "1e-50";
    EXPECT_EQ(std::from_chars(small.data(), small.data() + small.size(), f).ec,
              std::errc::result_out_of_range);
}

}  // namespace
