// The window front end as a person uses it: the real binary's window on a virtual X display (Xvfb), played
// with real mouse events (xdotool): the privacy panel accepted and Play tapped on a first launch. The
// pictures are read from the display's own framebuffer (Xvfb -fbdir), so they are what the window shows, not
// what the app says it drew.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/ui.h"
#include "tests/support/artefacts.h"
#include "tests/support/run_binary.h"
#include "tests/support/running_app.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using shiftrace::testing::ReadAll;
using shiftrace::testing::TempDir;

// Real time: the window runs on the wall clock, on a machine that may be busy with other tests.
constexpr auto kPatience = std::chrono::seconds(60);

std::optional<fs::path> OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && ::access((fs::path(d) / name).c_str(), X_OK) == 0) return fs::path(d) / name;
    return std::nullopt;
}

// A child process with extra environment, ended (SIGTERM, then SIGKILL) with the object.
class Child {
  public:
    Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const fs::path& output, int keepFd = -1) {
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string kv(*e);
            if (!env.contains(kv.substr(0, kv.find('=')))) envText.push_back(kv);
        }
        for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        for (const auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, keepFd);
        if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { Stop(); }
    bool started() const { return pid_ > 0; }
    // The exit code, or nullopt while it runs (or when it did not exit normally).
    std::optional<int> Poll() {
        if (pid_ <= 0) return exit_;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            exit_ = WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::optional<int>(-1);
        }
        return exit_;
    }
    // SIGTERM (SDL turns it into a quit), then SIGKILL if it does not end in time; the exit code.
    std::optional<int> Stop() {
        if (pid_ <= 0) return exit_;
        ::kill(pid_, SIGTERM);
        for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
            if (Poll() || pid_ <= 0) return exit_;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return exit_ = -1;
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> exit_;
};

// The standard output of a short command on the display, or nullopt when it fails.
std::optional<std::string> Output(const std::string& command) {
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    return ::pclose(p) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

template <class Done>
bool WaitUntil(Done done, std::chrono::steady_clock::duration patience = kPatience) {
    for (auto until = Clock::now() + patience; Clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A part of the display as its framebuffer holds it.
struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // rows top first

    // Share of the picture its commonest colour covers (1 for a blank one).
    double DominantShare() const {
        std::map<std::uint32_t, int> counts;
        int most = 0;
        for (const Rgb& p : pixels) most = std::max(most, ++counts[(p.r << 16) | (p.g << 8) | p.b]);
        return pixels.empty() ? 1.0 : static_cast<double>(most) / static_cast<double>(pixels.size());
    }
    // Share of pixels that differ from the other picture's by more than a few steps.
    double ChangedShare(const Picture& other) const {
        if (other.pixels.size() != pixels.size() || pixels.empty()) return 1.0;
        std::size_t changed = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const Rgb a = pixels[i], b = other.pixels[i];
            if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 24) ++changed;
        }
        return static_cast<double>(changed) / static_cast<double>(pixels.size());
    }
    // A PNG for a person to look at, through cairo's writer.
    void WritePng(const fs::path& file) const {
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
        std::vector<unsigned char> data(static_cast<std::size_t>(stride) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Rgb p = pixels[static_cast<std::size_t>(y) * width + x];
                const std::uint32_t v = (std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b;
                std::memcpy(&data[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4], &v,
                            4);
            }
        cairo_surface_t* s =
            cairo_image_surface_create_for_data(data.data(), CAIRO_FORMAT_RGB24, width, height, stride);
        cairo_surface_write_to_png(s, file.c_str());
        cairo_surface_destroy(s);
    }
};

std::uint32_t BigEndian(const std::string& s, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// The rectangle of Xvfb's screen file (an XWD image, 32 bits per pixel) at x, y, w, h; empty when the file is
// not the expected kind.
Picture Crop(const fs::path& screenFile, int x, int y, int w, int h, std::string* why) {
    const std::string xwd = ReadAll(screenFile);
    Picture pic;
    if (xwd.size() < 100) return *why = "no screen file", pic;
    const std::uint32_t headerSize = BigEndian(xwd, 0), format = BigEndian(xwd, 8),
                        width = BigEndian(xwd, 16), height = BigEndian(xwd, 20),
                        byteOrder = BigEndian(xwd, 28), bpp = BigEndian(xwd, 44), stride = BigEndian(xwd, 48),
                        colours = BigEndian(xwd, 76);
    if (format != 2 || bpp != 32 || byteOrder != 0)
        return *why = "screen file is not 32-bit LSB ZPixmap", pic;
    const std::size_t data = headerSize + static_cast<std::size_t>(colours) * 12;
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || static_cast<std::uint32_t>(x + w) > width ||
        static_cast<std::uint32_t>(y + h) > height ||
        xwd.size() < data + static_cast<std::size_t>(stride) * height)
        return *why = "window outside the screen", pic;
    pic.width = w;
    pic.height = h;
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col) {
            const std::size_t at =
                data + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(col) * 4;
            // Little-endian 0x00RRGGBB: blue first.
            pic.pixels.push_back(Rgb{static_cast<std::uint8_t>(xwd[at + 2]),
                                     static_cast<std::uint8_t>(xwd[at + 1]),
                                     static_cast<std::uint8_t>(xwd[at])});
        }
    return pic;
}

// Where a button sits, as a share of the screen from the top-left (the window shows the phone's screen
// whole).
struct Spot {
    double x = 0, y = 0;
};

std::optional<Spot> SpotOf(const std::string& handler) {
    const auto buttons = engine::UI::FindButtons(handler);
    if (buttons.empty()) return std::nullopt;
    const engine::Vec2 screen = engine::UI::ScreenSize();
    return Spot{buttons[0].point.x / screen.x, 1.0 - buttons[0].point.y / screen.y};
}

class WindowRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        xvfb_ = OnPath("Xvfb");
        xdotool_ = OnPath("xdotool");
        if (!xvfb_ || !xdotool_)
            GTEST_SKIP() << "the windowed run needs Xvfb and xdotool (Debian: xvfb, xdotool); missing:"
                         << (xvfb_ ? "" : " Xvfb") << (xdotool_ ? "" : " xdotool");
    }

    // Starts Xvfb on a free display; false with the reason.
    bool StartDisplay(std::string* why) {
        fs::create_directories(dir / "fb");
        int fds[2];
        if (::pipe(fds) != 0) return *why = "no pipe", false;
        xserver_ = std::make_unique<Child>(
            std::vector<std::string>{xvfb_->string(), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     "600x1100x24", "-fbdir", (dir / "fb").string(), "-nolisten", "tcp"},
            std::map<std::string, std::string>{}, dir / "xvfb.log", fds[1]);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        // Xvfb writes its display number once it is ready for clients.
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        const bool ready = WaitUntil(
            [&] {
                while (::read(fds[0], &c, 1) == 1) {
                    if (c == '\n') return !number.empty();
                    number += c;
                }
                return false;
            },
            std::chrono::seconds(20));
        ::close(fds[0]);
        if (!xserver_->started() || !ready)
            return *why = "Xvfb did not start: " + ReadAll(dir / "xvfb.log"), false;
        display_ = ":" + number;
        return true;
    }

    std::string OnDisplay(const std::string& args) const {
        return "DISPLAY=" + display_ + " " + xdotool_->string() + " " + args;
    }

    // The window's id and where it sits on the screen.
    bool FindWindow(std::string* why) {
        const bool found = WaitUntil([&] {
            auto id = Output(OnDisplay("search --onlyvisible --name '^shiftrace'"));
            if (!id || id->empty()) return false;
            window_ = id->substr(0, id->find('\n'));
            auto geometry = Output(OnDisplay("getwindowgeometry --shell " + window_));
            if (!geometry) return false;
            std::map<std::string, int> g;
            std::stringstream lines(*geometry);
            for (std::string l; std::getline(lines, l);)
                if (auto eq = l.find('='); eq != std::string::npos)
                    g[l.substr(0, eq)] = std::atoi(l.c_str() + eq + 1);
            x_ = g["X"], y_ = g["Y"], w_ = g["WIDTH"], h_ = g["HEIGHT"];
            return w_ > 0 && h_ > 0;
        });
        if (!found) *why = "no window named shiftrace appeared; the app said: " + ReadAll(dir / "app.log");
        return found;
    }

    // A press and, a moment later, the release at a spot of the window, as a mouse makes them.
    bool Click(Spot at) const {
        const int px = static_cast<int>(at.x * w_), py = static_cast<int>(at.y * h_);
        return Output(OnDisplay("mousemove --window " + window_ + " " + std::to_string(px) + " " +
                                std::to_string(py) + " sleep 0.2 mousedown 1 sleep 0.2 mouseup 1"))
            .has_value();
    }

    bool TraceHas(const std::string& text) const {
        return ReadAll(dir / "trace.jsonl").find(text) != std::string::npos;
    }

    Picture Screenshot(const std::string& name) {
        std::string why;
        Picture pic = Crop(dir / "fb" / "Xvfb_screen0", x_, y_, w_, h_, &why);
        EXPECT_FALSE(pic.pixels.empty()) << why;
        if (!pic.pixels.empty()) pic.WritePng(shiftrace::testing::ArtefactDir() / (name + ".png"));
        return pic;
    }

    TempDir dir;
    std::optional<fs::path> xvfb_, xdotool_;
    std::unique_ptr<Child> xserver_;
    std::string display_, window_;
    int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

TEST_F(WindowRunTest, AFirstLaunchInARealWindowTakesMouseClicksOnThePrivacyPanelAndPlay) {
    // Where the two buttons are, from the same launch played headless in this process.
    std::optional<Spot> accept, play;
    {
        shiftrace::testing::RunningApp headless("spots.txt");
        headless.Start();
        headless.Run("wait-for button Accept 15\n");
        accept = SpotOf("Accept");
        headless.Run("tap Accept\nwait-for scene Gameplay 30\nwait-for button OnPlayBtnClick 20\n");
        play = SpotOf("OnPlayBtnClick");
    }
    ASSERT_TRUE(accept && play);

    std::string why;
    ASSERT_TRUE(StartDisplay(&why)) << why;
    Child app(
        {SHIFTRACE_BINARY, "--data", (dir / "phone").string(), "--trace", (dir / "trace.jsonl").string()},
        // Under the address sanitizer: the X and GL client libraries keep allocations until exit.
        {{"DISPLAY", display_},
         {"SDL_AUDIODRIVER", "dummy"},
         {"XDG_DATA_HOME", (dir / "xdg").string()},
         {"ASAN_OPTIONS", "detect_leaks=0"}},
        dir / "app.log");
    ASSERT_TRUE(app.started());
    if (WaitUntil([&] { return app.Poll().has_value(); }, std::chrono::seconds(2)) &&
        ReadAll(dir / "app.log").find("no window front end") != std::string::npos)
        GTEST_SKIP() << "this build has no window front end";
    ASSERT_TRUE(FindWindow(&why)) << why;
    EXPECT_EQ(w_ * 16, h_ * 9) << "the phone's portrait shape";

    // The privacy panel is up on a first launch; nothing is accepted until the click.
    ASSERT_TRUE(WaitUntil([&] { return TraceHas(R"("kind":"scene","scene":"Splash")"); }))
        << ReadAll(dir / "app.log");
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the panel's opening clip
    const Picture panel = Screenshot("window_privacy_panel");
    EXPECT_LT(panel.DominantShare(), 0.9) << "a blank window";
    EXPECT_FALSE(TraceHas(R"("key":"ZunderPrefs_PrivacyPolicy")"));

    ASSERT_TRUE(Click(*accept));
    ASSERT_TRUE(WaitUntil([&] {
        return TraceHas(R"("key":"ZunderPrefs_PrivacyPolicy","type":"int","value":1)");
    })) << "the click on Accept was not taken";
    ASSERT_TRUE(WaitUntil([&] { return TraceHas(R"("kind":"scene","scene":"UI")"); })) << "no menu";
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the menu's buttons come in
    const Picture menu = Screenshot("window_menu");
    EXPECT_LT(menu.DominantShare(), 0.9) << "a blank window";
    EXPECT_GT(menu.ChangedShare(panel), 0.1) << "the menu looks like the privacy panel";

    // Play starts level 1's race. A click that came too early (buttons still animating in) is tried again.
    const std::string started = R"(\"normal\":{\"1\":{\"Start\":\"\"}})";
    ASSERT_TRUE(WaitUntil([&] { return TraceHas(started) || (Click(*play), TraceHas(started)); }))
        << "Play did not start the race";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Picture race = Screenshot("window_race");
    EXPECT_LT(race.DominantShare(), 0.9) << "a blank window";
    EXPECT_GT(race.ChangedShare(menu), 0.05) << "the race looks like the menu";

    EXPECT_EQ(app.Stop(), 0) << "closed as a person closes it; the app said: " << ReadAll(dir / "app.log");
    EXPECT_TRUE(TraceHas(R"("kind":"quit")"));
}

}  // namespace
