#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace engine {

// One stretch of text drawn in one colour.
struct TextRun {
    std::string text;
    Color color;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct RichText {
    std::vector<TextRun> runs;  // adjacent runs of the same colour are merged; no empty runs
    std::string plain;          // the text without the tags that were interpreted
};

// Interprets colour tags: <color=#RRGGBB>, <color=#RRGGBBAA>, <color="#RRGGBB"> and the usual colour
// names (<color=red>); tags nest and </color> closes the innermost one. An opening tag still open at the
// end colours the rest. Anything else that looks like a tag (bad value, stray </color>, other tags) is
// kept as literal text, so a typo shows on screen instead of eating characters.
RichText ParseRichText(std::string_view source, Color base);

// "#RRGGBB", "#RRGGBBAA" (case-insensitive hex) or a colour name; false leaves `out` untouched.
bool ParseColorValue(std::string_view value, Color& out);

}  // namespace engine
