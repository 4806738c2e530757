/*
 * Turns the text of a command script into a list of Command records; it builds them but runs none.
 * LoadScript reads the file and passes its text to ParseScript, which cuts comments, skips blank
 * lines and gives each remaining line to ParseLine. That finds the first word in kCommands, checks
 * the number of words and calls the row's parser, which fills the Command and returns an error
 * text, empty on success. The first error ends the parse, and ParseScript puts the file name and
 * line number before it. ScriptCommandForms reads its forms out of the same table's usage texts.
 */
#include "app/script.h"

#include <algorithm>
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include "engine/resources.h"

namespace shiftrace::app {

namespace {

// Seconds a wait-for gets when its line gives no time-out.
constexpr double kDefaultTimeout = 60;

// Splits on spaces and tabs, and a run of them counts as one break, so no word is ever empty. A
// blank line gives an empty list, which is how ParseScript knows to skip it.
std::vector<std::string> Words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        if (j > i) out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// The whole word has to be the number: "5s" stops at the "s" and is refused. from_chars also reads
// "inf" and "nan", so the finite check keeps those out of the durations and axes.
std::optional<double> Number(const std::string& w) {
    double v = 0;
    auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || p != w.data() + w.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// As with Number, nothing may be left over: "1.5" stops at the point and gives nullopt, as does a
// value too large for int.
std::optional<int> Integer(const std::string& w) {
    int v = 0;
    auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || p != w.data() + w.size()) return std::nullopt;
    return v;
}

// The rest of the line after the first `skip` words, as written (log texts may contain spaces).
std::string RestAfter(std::string_view line, int skip) {
    std::size_t i = 0;
    for (int k = 0; k < skip; ++k) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::string rest(line.substr(i));
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.pop_back();
    return rest;
}

std::optional<bool> OnOff(const std::string& w, const char* on, const char* off) {
    if (w == on) return true;
    if (w == off) return false;
    return std::nullopt;
}

// What a command's parser gets: the line as written (comment removed) and its words, the command name first.
struct Line {
    // Both members borrow from ParseLine's caller and locals, so a parser must copy whatever it
    // keeps in the Command.
    std::string_view text;
    const std::vector<std::string>& w;
};

// Each returns an error message, or empty when the command parsed.
using ParseArgs = std::string (*)(const Line& line, Command& c);

struct CommandSyntax {
    std::string_view name;
    // Words on the line, the name included; outside these bounds the line fails with "usage: <usage>".
    std::size_t minWords, maxWords;
    // Besides being shown in errors, this is read by ScriptCommandForms, so its spaces, bars and
    // letter case carry meaning.
    const char* usage;
    ParseArgs parse;
};

// For commands with no upper limit in the table: a log text or a device value may hold many words.
constexpr std::size_t kAnyLength = std::numeric_limits<std::size_t>::max();

// `choices` names both words as the message gives them ("on nor off").
std::string Switch(const Line& l, Command& c, CommandKind kind, const char* on, const char* off,
                   const char* choices) {
    // Word 1 exists because the rows that use Switch demand exactly two words.
    auto f = OnOff(l.w[1], on, off);
    if (!f) return fmt::format("{}: '{}' is neither {}", l.w[0], l.w[1], choices);
    c.kind = kind;
    c.flag = *f;
    return {};
}

std::string ParseWait(const Line& l, Command& c) {
    auto s = Number(l.w[1]);
    if (!s || *s < 0) return fmt::format("wait: '{}' is not a number of seconds", l.w[1]);
    c.kind = CommandKind::Wait;
    c.seconds = *s;
    return {};
}

// The table promises at least three words, so the condition and its first argument can be read
// unchecked. The upper limit is checked here, since only the log form may run on.
std::string ParseWaitFor(const Line& l, Command& c) {
    const std::string& what = l.w[1];
    c.seconds = kDefaultTimeout;
    if (what == "log") {
        // The text runs to the end of the line; a trailing number is the time-out.
        std::string rest = RestAfter(l.text, 2);
        auto sp = rest.find_last_of(" \t");
        // "wait-for log race won 5" leaves "race won 5", which splits into the text "race won" and
        // 5 seconds. With a single word there is nothing to split: "wait-for log 5" waits for the
        // text "5" with the default time-out. A last word that is not a positive number stays in
        // the text.
        if (sp != std::string::npos)
            if (auto t = Number(rest.substr(sp + 1)); t && *t > 0) {
                c.seconds = *t;
                // Skipping zero words just trims, here the blanks left before the number.
                rest = RestAfter(rest.substr(0, sp), 0);
            }
        c.kind = CommandKind::WaitForLog;
        c.arg = rest;
        return {};
    }
    if (l.w.size() > 4) return fmt::format("wait-for {}: too many words", what);
    if (l.w.size() == 4) {
        auto t = Number(l.w[3]);
        if (!t || *t <= 0) return fmt::format("wait-for: time-out '{}' is not a positive number", l.w[3]);
        c.seconds = *t;
    }
    c.arg = l.w[2];
    if (what == "scene") {
        // Scene names are a fixed set, so a misspelt one fails at parse time; button and event
        // names are taken as written.
        if (c.arg != "Splash" && c.arg != "UI" && c.arg != "Gameplay" && c.arg != "Meta")
            return fmt::format("wait-for scene: unknown scene '{}' (Splash, UI, Gameplay, Meta)", c.arg);
        c.kind = CommandKind::WaitForScene;
    } else if (what == "button") {
        c.kind = CommandKind::WaitForButton;
    } else if (what == "event") {
        c.kind = CommandKind::WaitForEvent;
    } else {
        return fmt::format("wait-for: unknown condition '{}' (scene, button, log, event)", what);
    }
    return {};
}

std::string ParseTap(const Line& l, Command& c) {
    // "form" is a reserved word here: it is never taken as a handler name, and it needs an index,
    // where the plain tap may go without.
    if (l.w[1] == "form") {
        if (l.w.size() != 3) return "usage: tap form INDEX";
        auto i = Integer(l.w[2]);
        if (!i || *i < 0) return fmt::format("tap form: '{}' is not a button index", l.w[2]);
        c.kind = CommandKind::TapForm;
        c.index = *i;
        return {};
    }
    c.kind = CommandKind::Tap;
    c.arg = l.w[1];
    // Without an index, c.index keeps its default of 0.
    if (l.w.size() == 3) {
        auto i = Integer(l.w[2]);
        if (!i || *i < 0) return fmt::format("tap: '{}' is not a button index", l.w[2]);
        c.index = *i;
    }
    return {};
}

std::string ParseJoystick(const Line& l, Command& c) {
    auto h = Number(l.w[1]), v = Number(l.w[2]);
    // Values beyond full tilt are an error; they are not clamped.
    if (!h || !v || *h < -1 || *h > 1 || *v < -1 || *v > 1)
        return fmt::format("joystick: axes must be numbers in -1..1, got '{}' '{}'", l.w[1], l.w[2]);
    c.kind = CommandKind::Joystick;
    c.h = static_cast<float>(*h);
    c.v = static_cast<float>(*v);
    return {};
}

std::string ParseDevice(const Line& l, Command& c) {
    c.kind = CommandKind::Device;
    c.arg = l.w[1];
    // Taken from the line and not from the words, so blanks inside the value survive as written.
    c.value = RestAfter(l.text, 2);
    return {};
}

// Names are matched whole, so the order of rows does not affect parsing, only the order of
// ScriptCommandForms. The parsers index their words relying on minWords, so lowering one needs a
// new check in its parser.
constexpr CommandSyntax kCommands[] = {
    {"wait", 2, 2, "wait SECONDS", ParseWait},
    {"wait-for", 3, kAnyLength, "wait-for scene|button|log|event NAME [TIMEOUT]", ParseWaitFor},
    {"tap", 2, 3, "tap NAME [INDEX] | tap form INDEX", ParseTap},
    {"touch", 1, 1, "touch",
     [](const Line&, Command& c) {
         c.kind = CommandKind::Touch;
         return std::string();
     }},
    {"net", 2, 2, "net on|off",
     [](const Line& l, Command& c) { return Switch(l, c, CommandKind::Net, "on", "off", "on nor off"); }},
    {"app", 2, 2, "app background|foreground",
     [](const Line& l, Command& c) {
         // "foreground" is passed as the on word, so flag is true for foreground and false for
         // background.
         return Switch(l, c, CommandKind::App, "foreground", "background", "background nor foreground");
     }},
    {"joystick", 3, 3, "joystick H V", ParseJoystick},
    {"autopilot", 2, 2, "autopilot on|off",
     [](const Line& l, Command& c) {
         return Switch(l, c, CommandKind::Autopilot, "on", "off", "on nor off");
     }},
    {"device", 3, kAnyLength, "device PATH VALUE", ParseDevice},
    {"screenshot", 2, 2, "screenshot FILE",
     [](const Line& l, Command& c) {
         c.kind = CommandKind::Screenshot;
         c.arg = l.w[1];
         return std::string();
     }},
    {"quit", 1, 1, "quit",
     [](const Line&, Command& c) {
         c.kind = CommandKind::Quit;
         return std::string();
     }},
};

// Returns an error message, or empty when the command parsed.
std::string ParseLine(std::string_view text, Command& c) {
    // w[0] is read without a check: ParseScript has already dropped lines that hold no words.
    const auto w = Words(text);
    for (const CommandSyntax& syntax : kCommands) {
        if (syntax.name != w[0]) continue;
        if (w.size() < syntax.minWords || w.size() > syntax.maxWords)
            return fmt::format("usage: {}", syntax.usage);
        return syntax.parse(Line{text, w}, c);
    }
    return fmt::format("unknown command '{}'", w[0]);
}

}  // namespace

std::vector<std::string> ScriptCommandForms() {
    // Each usage spells its forms: " | " separates them, a lower-case second word is a literal of the form
    // ("tap form"), and "a|b" there is one form per choice ("net on", "net off").
    std::vector<std::string> out;
    for (const CommandSyntax& syntax : kCommands) {
        std::string_view usage = syntax.usage;
        while (!usage.empty()) {
            const std::size_t bar = usage.find(" | ");
            const std::string_view alternative = usage.substr(0, bar);
            // Steps over the three characters of " | ". The bar in "on|off" has no blanks around
            // it, so it does not split here.
            usage = bar == std::string_view::npos ? std::string_view{} : usage.substr(bar + 3);
            const auto w = Words(alternative);
            const std::string name(w[0]);
            // Placeholders are upper case or bracketed, so "wait SECONDS" gives just "wait", while
            // "tap NAME [INDEX] | tap form INDEX" gives "tap" and "tap form".
            const bool literal = w.size() > 1 && std::all_of(w[1].begin(), w[1].end(), [](char ch) {
                return (ch >= 'a' && ch <= 'z') || ch == '|' || ch == '-';
            });
            if (!literal) {
                out.push_back(name);
                continue;
            }
            std::string_view choices = w[1];
            while (!choices.empty()) {
                // "net on|off" passes here twice, giving "net on" and then "net off".
                const std::size_t or_ = choices.find('|');
                out.push_back(name + " " + std::string(choices.substr(0, or_)));
                choices = or_ == std::string_view::npos ? std::string_view{} : choices.substr(or_ + 1);
            }
        }
    }
    return out;
}

// All or nothing: one bad line discards the commands parsed before it. Text with no commands gives
// an empty list, not nullopt.
std::optional<std::vector<Command>> ParseScript(const std::string& text, const std::string& fileName,
                                                std::string* error) {
    std::vector<Command> out;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        // getline removes only the newline, so a file with Windows line ends leaves a carriage
        // return that would stick to the last word.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string_view line = raw;
        // A "#" starts a comment wherever it stands, so neither a log text nor a device value can
        // contain one.
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        if (Words(line).empty()) continue;
        // A new Command for each line, so fields its parser leaves alone hold their defaults.
        Command c;
        c.line = lineNo;
        c.text = std::string(RestAfter(line, 0));
        if (std::string e = ParseLine(line, c); !e.empty()) {
            if (error) *error = fmt::format("{}:{}: {}", fileName, lineNo, e);
            return std::nullopt;
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::optional<std::vector<Command>> LoadScript(const std::filesystem::path& file, std::string* error) {
    // A directory opens as a stream but reads as nothing, which would pass for an empty script.
    std::error_code ec;
    // With an error code the check does not throw: a path that cannot be examined counts as no
    // directory and goes on to ReadFile, whose failure is reported below.
    if (std::filesystem::is_directory(file, ec)) {
        if (error) *error = fmt::format("{}: cannot read the script file: it is a directory", file.string());
        return std::nullopt;
    }
    const std::optional<std::string> text = engine::Resources::ReadFile(file);
    if (!text) {
        if (error) *error = fmt::format("{}: cannot read the script file", file.string());
        return std::nullopt;
    }
    return ParseScript(*text, file.string(), error);
}

}  // namespace shiftrace::app
