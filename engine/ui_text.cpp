/*
 * Turns a string with colour tags into coloured runs plus the same text without those tags.
 * ParseRichText scans once from left to right with a stack of open colours, and ParseColorValue
 * judges the value inside each opening tag. Text is held back as a pending stretch and goes out
 * through Append only when a tag is accepted or the input ends, so a refused tag simply stays part
 * of that stretch.
 */
#include "engine/ui_text.h"
#include "engine/strings.h"

#include <array>
#include <cctype>

namespace engine {

namespace {

// Returns -1 for a character that is not a hex digit, which ParseColorValue turns into a refusal
// of the whole value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct NamedColor {
    std::string_view name;
    unsigned rgb;
};

constexpr std::array<NamedColor, 22> kNamed{{
    {"aqua", 0x00FFFF},     {"black", 0x000000},  {"blue", 0x0000FF},      {"brown", 0xA52A2A},
    {"cyan", 0x00FFFF},     {"darkblue", 0x0000A0}, {"fuchsia", 0xFF00FF}, {"green", 0x008000},
    {"grey", 0x808080},     {"lightblue", 0xADD8E6}, {"lime", 0x00FF00},   {"magenta", 0xFF00FF},
    {"maroon", 0x800000},   {"navy", 0x000080},   {"olive", 0x808000},     {"orange", 0xFFA500},
    {"purple", 0x800080},   {"red", 0xFF0000},    {"silver", 0xC0C0C0},    {"teal", 0x008080},
    {"white", 0xFFFFFF},    {"yellow", 0xFFFF00},
}};

Color FromBytes(unsigned r, unsigned g, unsigned b, unsigned a) {
    return {static_cast<float>(r) / 255.f, static_cast<float>(g) / 255.f, static_cast<float>(b) / 255.f,
            static_cast<float>(a) / 255.f};
}

// Dropping empty text here lets the parser flush at every tag without checking, even between two
// adjacent tags.
void Append(RichText& out, std::string_view text, Color color) {
    if (text.empty()) return;
    out.plain.append(text);
    if (!out.runs.empty() && out.runs.back().color == color)
        out.runs.back().text.append(text);
    else
        out.runs.push_back({std::string(text), color});
}

constexpr std::string_view kOpen = "<color=";
constexpr std::string_view kClose = "</color>";

}  // namespace

bool ParseColorValue(std::string_view v, Color& out) {
    // The size check keeps a lone quote from counting as both ends of a pair.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (!v.empty() && v[0] == '#') {
        if (v.size() != 7 && v.size() != 9) return false;
        unsigned bytes[4] = {0, 0, 0, 255};
        // Seven characters give three passes and leave alpha at 255; nine give a fourth pass that
        // overwrites it.
        for (std::size_t i = 0; i * 2 + 1 < v.size(); ++i) {
            int hi = HexDigit(v[1 + i * 2]), lo = HexDigit(v[2 + i * 2]);
            if (hi < 0 || lo < 0) return false;
            bytes[i] = static_cast<unsigned>(hi * 16 + lo);
        }
        out = FromBytes(bytes[0], bytes[1], bytes[2], bytes[3]);
        return true;
    }
    for (const auto& n : kNamed)
        if (EqualsNoCase(v, n.name)) {
            // Orange, 0xFFA500, splits into 255, 165 and 0.
            out = FromBytes((n.rgb >> 16) & 0xFF, (n.rgb >> 8) & 0xFF, n.rgb & 0xFF, 255);
            return true;
        }
    return false;
}

RichText ParseRichText(std::string_view s, Color base) {
    RichText out;
    std::vector<Color> stack;
    std::size_t literalStart = 0;  // start of the text not yet appended
    std::size_t i = 0;
    auto current = [&] { return stack.empty() ? base : stack.back(); };
    while (i < s.size()) {
        if (s[i] != '<') {
            ++i;
            continue;
        }
        std::string_view rest = s.substr(i);
        if (rest.size() >= kOpen.size() && EqualsNoCase(rest.substr(0, kOpen.size()), kOpen)) {
            // Stopping at '<' too keeps an unfinished tag from swallowing the next: in
            // "<color=red<color=blue>" the first part stays literal and blue still applies.
            std::size_t end = rest.find_first_of("<>", kOpen.size());
            Color c;
            if (end != std::string_view::npos && rest[end] == '>' &&
                ParseColorValue(rest.substr(kOpen.size(), end - kOpen.size()), c)) {
                // Flush before the push, because the pending text still belongs to the outer
                // colour.
                Append(out, s.substr(literalStart, i - literalStart), current());
                stack.push_back(c);
                // end counts from the '<', so "<color=red>" has end 10 and i moves on by 11.
                i += end + 1;
                literalStart = i;
                continue;
            }
        } else if (!stack.empty() && rest.size() >= kClose.size() &&
                   EqualsNoCase(rest.substr(0, kClose.size()), kClose)) {
            Append(out, s.substr(literalStart, i - literalStart), current());
            stack.pop_back();
            i += kClose.size();
            literalStart = i;
            continue;
        }
        ++i;  // not a tag we interpret: stays in the literal text
    }
    Append(out, s.substr(literalStart), current());
    return out;
}

}  // namespace engine
