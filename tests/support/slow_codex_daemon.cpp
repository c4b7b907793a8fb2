// A stand-in for Codex's app-server daemon program whose restart gives up before the new daemon is
// ready, as Codex's does while a home's first index of its sessions still runs. Copied into a Codex
// home's packages/app-server-daemon/ so that it runs as that home's daemon program.
//
//   codex serve MS                      the daemon: after MS milliseconds it accepts connections on
//                                       $CODEX_HOME/app-server-control/app-server-control.sock;
//                                       with MS below 0 it ends at once
//   codex app-server daemon restart     ends the daemon daemon.pid names, starts a new one (its MS read
//                                       from $CODEX_HOME/ready-after-ms), records it, and fails

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

fs::path home() {
    const char* set = std::getenv("CODEX_HOME");
    return set ? fs::path(set) : fs::path(".");
}

fs::path socket_path() { return home() / "app-server-control" / "app-server-control.sock"; }

int serve(long ready_after_ms) {
    if (ready_after_ms < 0) return 1;  // a daemon that fails at its start
    std::this_thread::sleep_for(std::chrono::milliseconds(ready_after_ms));
    fs::create_directories(socket_path().parent_path());
    fs::remove(socket_path());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (listening < 0 || ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, 16) != 0)
        return 1;
    for (;;) {
        const int connection = ::accept(listening, nullptr, nullptr);
        if (connection >= 0) ::close(connection);
    }
}

int restart(const char* self) {
    std::ifstream recorded(home() / "app-server-daemon" / "daemon.pid");
    std::string text((std::istreambuf_iterator<char>(recorded)), std::istreambuf_iterator<char>());
    if (const auto at = text.find(':'); at != std::string::npos) ::kill(std::atoi(text.c_str() + at + 1), SIGKILL);
    fs::remove(socket_path());
    std::string ready_after = "0";
    std::ifstream(home() / "ready-after-ms") >> ready_after;
    const pid_t daemon = ::fork();
    if (daemon == 0) {
        ::setsid();
        // Off the restart command's output, as Codex's daemon writes to its own log.
        const int null = ::open("/dev/null", O_RDWR);
        for (int stream = 0; stream <= 2; ++stream) ::dup2(null, stream);
        ::execl("/proc/self/exe", self, "serve", ready_after.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::ofstream(home() / "app-server-daemon" / "daemon.pid") << "{\"pid\": " << daemon << "}";
    std::fputs("Error: app server did not become ready\n", stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "serve") return serve(std::atol(argv[2]));
    if (argc == 4 && std::string(argv[1]) == "app-server" && std::string(argv[3]) == "restart") return restart(argv[0]);
    return 2;
}
