// The first screen: how long after its start the window shows the frame (the sidebar drawn), beside a
// bare WebKitGTK window showing a static page of the same size and ground; the two in turn on a
// private X server, each watched through one pixel of the sidebar.
//
//   first_screen_bench HARBORLITE BARE_WEBVIEW [rounds]
//
// Goal: the window's first screen within 1.4 times the bare window's.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Inside the sidebar (white in both pages), clear of its text.
constexpr int kProbeX = 200;
constexpr int kProbeY = 600;
constexpr unsigned long kWhite = 0xffffff;
constexpr double kGiveUpSeconds = 30;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A private X server with a black root; its display name.
std::string start_x_server(const fs::path& work, pid_t& server) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(1);
    server = ::fork();
    if (server == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        std::freopen((work / "xvfb.log").c_str(), "w", stderr);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-br", "-nolisten", "tcp",
                 nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[32] = {};
    const ssize_t count = ::read(fds[0], buffer, sizeof buffer - 1);
    ::close(fds[0]);
    if (count <= 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        std::exit(1);
    }
    return ":" + std::string(buffer, static_cast<std::size_t>(count - (buffer[count - 1] == '\n' ? 1 : 0)));
}

unsigned long probe(Display* display) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), kProbeX, kProbeY, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

struct Timings {
    double window = -1;  // the window's ground shows
    double frame = -1;   // the sidebar is drawn
};

// Seconds from the start of `program` until its window shows and until the probe turns white; the
// program is ended after.
Timings first_screen(Display* display, const std::string& program) {
    while (probe(display) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execl(program.c_str(), program.c_str(), nullptr);
        ::_exit(127);
    }
    Timings seconds;
    while (true) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const unsigned long pixel = probe(display);
        if (pixel != 0 && seconds.window < 0) seconds.window = elapsed;
        if (pixel == kWhite) {
            seconds.frame = elapsed;
            break;
        }
        if (elapsed > kGiveUpSeconds) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (seconds.frame < 0) {
        std::fprintf(stderr, "%s drew no sidebar in %.0f s\n", program.c_str(), kGiveUpSeconds);
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: first_screen_bench HARBORLITE BARE_WEBVIEW [rounds]\n");
        return 2;
    }
    const std::string ours = fs::absolute(argv[1]).string();
    const std::string bare = fs::absolute(argv[2]).string();
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 10;

    // A scratch home for both programs: the window's data, key file and Codex home stay in it.
    char pattern[] = "/tmp/first-screen-XXXXXX";
    const fs::path work = ::mkdtemp(pattern);
    for (const char* sub : {"home", "config", "data", "cache", "codex"}) fs::create_directories(work / sub);
    ::setenv("HOME", (work / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
    ::setenv("CODEX_HOME", (work / "codex").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::unsetenv("WAYLAND_DISPLAY");

    pid_t server = -1;
    const std::string name = start_x_server(work, server);
    ::setenv("DISPLAY", name.c_str(), 1);
    Display* display = XOpenDisplay(name.c_str());
    if (!display) {
        std::fprintf(stderr, "cannot open %s\n", name.c_str());
        return 1;
    }

    // One warm-up each (the window's first start makes its data directory), then the two in turn.
    first_screen(display, ours);
    first_screen(display, bare);
    std::vector<double> ours_window, ours_s, bare_window, bare_s, ratio;
    for (int i = 0; i < rounds; ++i) {
        const Timings a = first_screen(display, ours);
        const Timings b = first_screen(display, bare);
        ours_window.push_back(a.window);
        ours_s.push_back(a.frame);
        bare_window.push_back(b.window);
        bare_s.push_back(b.frame);
        ratio.push_back(a.frame / b.frame);
    }
    std::printf("first screen, wall time from the start, medians of %d\n", rounds);
    std::printf("  %-36s %8.3f s (window shown %.3f s)\n", "the window: sidebar drawn", median(ours_s),
                median(ours_window));
    std::printf("  %-36s %8.3f s (window shown %.3f s)\n", "bare WebKitGTK window, static page", median(bare_s),
                median(bare_window));
    std::printf("  %-36s %8.2f x\n", "window / bare (median of pairs)", median(ratio));

    XCloseDisplay(display);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    fs::remove_all(work);
    return 0;
}
