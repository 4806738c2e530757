#include "app/script.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace shiftrace::app {

namespace {

constexpr double kDefaultTimeout = 60;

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

std::optional<double> Number(const std::string& w) {
    double v = 0;
    auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || p != w.data() + w.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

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

// Returns an error message, or empty when the command parsed.
std::string ParseLine(std::string_view line, Command& c) {
    auto w = Words(line);
    const std::string& verb = w[0];
    auto need = [&](std::size_t min, std::size_t max, const char* usage) -> std::string {
        if (w.size() < min || w.size() > max) return fmt::format("usage: {}", usage);
        return {};
    };
    if (verb == "wait") {
        if (auto e = need(2, 2, "wait SECONDS"); !e.empty()) return e;
        auto s = Number(w[1]);
        if (!s || *s < 0) return fmt::format("wait: '{}' is not a number of seconds", w[1]);
        c.kind = CommandKind::Wait;
        c.seconds = *s;
        return {};
    }
    if (verb == "wait-for") {
        if (w.size() < 3) return "usage: wait-for scene|button|log|event NAME [TIMEOUT]";
        const std::string& what = w[1];
        c.seconds = kDefaultTimeout;
        if (what == "log") {
            // The text runs to the end of the line; a trailing number is the time-out.
            std::string rest = RestAfter(line, 2);
            auto sp = rest.find_last_of(" \t");
            if (sp != std::string::npos)
                if (auto t = Number(rest.substr(sp + 1)); t && *t > 0) {
                    c.seconds = *t;
                    rest = RestAfter(rest.substr(0, sp), 0);
                }
            c.kind = CommandKind::WaitForLog;
            c.arg = rest;
            return {};
        }
        if (w.size() > 4) return fmt::format("wait-for {}: too many words", what);
        if (w.size() == 4) {
            auto t = Number(w[3]);
            if (!t || *t <= 0) return fmt::format("wait-for: time-out '{}' is not a positive number", w[3]);
            c.seconds = *t;
        }
        c.arg = w[2];
        if (what == "scene") {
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
    if (verb == "tap") {
        if (auto e = need(2, 3, "tap NAME [INDEX] | tap form INDEX"); !e.empty()) return e;
        if (w[1] == "form") {
            if (w.size() != 3) return "usage: tap form INDEX";
            auto i = Integer(w[2]);
            if (!i || *i < 0) return fmt::format("tap form: '{}' is not a button index", w[2]);
            c.kind = CommandKind::TapForm;
            c.index = *i;
            return {};
        }
        c.kind = CommandKind::Tap;
        c.arg = w[1];
        if (w.size() == 3) {
            auto i = Integer(w[2]);
            if (!i || *i < 0) return fmt::format("tap: '{}' is not a button index", w[2]);
            c.index = *i;
        }
        return {};
    }
    if (verb == "touch") {
        if (auto e = need(1, 1, "touch"); !e.empty()) return e;
        c.kind = CommandKind::Touch;
        return {};
    }
    if (verb == "net") {
        if (auto e = need(2, 2, "net on|off"); !e.empty()) return e;
        auto f = OnOff(w[1], "on", "off");
        if (!f) return fmt::format("net: '{}' is neither on nor off", w[1]);
        c.kind = CommandKind::Net;
        c.flag = *f;
        return {};
    }
    if (verb == "app") {
        if (auto e = need(2, 2, "app background|foreground"); !e.empty()) return e;
        auto f = OnOff(w[1], "foreground", "background");
        if (!f) return fmt::format("app: '{}' is neither background nor foreground", w[1]);
        c.kind = CommandKind::App;
        c.flag = *f;
        return {};
    }
    if (verb == "joystick") {
        if (auto e = need(3, 3, "joystick H V"); !e.empty()) return e;
        auto h = Number(w[1]), v = Number(w[2]);
        if (!h || !v || *h < -1 || *h > 1 || *v < -1 || *v > 1)
            return fmt::format("joystick: axes must be numbers in -1..1, got '{}' '{}'", w[1], w[2]);
        c.kind = CommandKind::Joystick;
        c.h = static_cast<float>(*h);
        c.v = static_cast<float>(*v);
        return {};
    }
    if (verb == "autopilot") {
        if (auto e = need(2, 2, "autopilot on|off"); !e.empty()) return e;
        auto f = OnOff(w[1], "on", "off");
        if (!f) return fmt::format("autopilot: '{}' is neither on nor off", w[1]);
        c.kind = CommandKind::Autopilot;
        c.flag = *f;
        return {};
    }
    if (verb == "device") {
        if (w.size() < 3) return "usage: device PATH VALUE";
        c.kind = CommandKind::Device;
        c.arg = w[1];
        c.value = RestAfter(line, 2);
        return {};
    }
    if (verb == "screenshot") {
        if (auto e = need(2, 2, "screenshot FILE"); !e.empty()) return e;
        c.kind = CommandKind::Screenshot;
        c.arg = w[1];
        return {};
    }
    if (verb == "quit") {
        if (auto e = need(1, 1, "quit"); !e.empty()) return e;
        c.kind = CommandKind::Quit;
        return {};
    }
    return fmt::format("unknown command '{}'", verb);
}

}  // namespace

std::optional<std::vector<Command>> ParseScript(const std::string& text, const std::string& fileName,
                                                std::string* error) {
    std::vector<Command> out;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string_view line = raw;
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        if (Words(line).empty()) continue;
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
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = fmt::format("{}: cannot read the script file", file.string());
        return std::nullopt;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return ParseScript(ss.str(), file.string(), error);
}

}  // namespace shiftrace::app
