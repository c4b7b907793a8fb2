#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests that need a real peer.
//
//   using namespace hl::test;
//   LoopbackHttpServer server([](const LoopbackRequest& request) {
//       if (request.path == "/old") return LoopbackResponse::redirect("/new");
//       return LoopbackResponse{.headers = {{"Content-Type", "text/plain"}}, .body = "hello"};
//   });
//   client.send({.url = server.url("/old")});
//
// It listens on an ephemeral port, runs the handler once per request on a thread of its own (one per
// connection, so slow handlers don't hold up other requests), answers every request with
// "Connection: close", and stops in its destructor: delays are cut short, and every thread is
// joined. A handler that throws gets a 500 answer. Only Content-Length request bodies are read.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace hl::test {

struct LoopbackRequest {
    std::string method;
    std::string path;  // the request target as sent, query included
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        for (const auto& [key, value] : headers)
            if (std::ranges::equal(key, name, {}, lower, lower)) return value;
        return std::nullopt;
    }
};

struct LoopbackResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Send no length: the body ends when the connection closes.
    bool omit_content_length = false;
    // Send the body with chunked transfer coding (in pieces of at most 1024 bytes).
    bool chunked = false;
    // Wait this long before answering; a stopping server cuts the wait short.
    std::chrono::milliseconds delay{0};

    static LoopbackResponse redirect(std::string location, int status = 302) {
        LoopbackResponse response{.status = status, .reason = status == 301 ? "Moved Permanently" : "Found"};
        response.headers.emplace_back("Location", std::move(location));
        return response;
    }
};

class LoopbackHttpServer {
public:
    using Handler = std::function<LoopbackResponse(const LoopbackRequest&)>;

    explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) throw std::runtime_error("loopback server: socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe(wake_) != 0) {
            ::close(listener_);
            throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~LoopbackHttpServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        (void)!::write(wake_[1], "x", 1);
        acceptor_.join();
        for (auto& worker : workers_) worker.join();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by `path`.
    std::string url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    // How many requests reached the handler so far.
    int request_count() const { return requests_.load(); }

private:
    void accept_loop() {
        while (true) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            workers_.emplace_back([this, connection] {
                serve(connection);
                ::close(connection);
            });
        }
    }

    // Waits until the connection is readable; false when the server stops first.
    bool wait_readable(int connection) const {
        pollfd fds[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0) {
        }
        return fds[1].revents == 0;
    }

    bool read_more(int connection, std::string& buffer) const {
        if (!wait_readable(connection)) return false;
        char chunk[16384];
        ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    static void send_all(int connection, std::string_view data) {
        while (!data.empty()) {
            ssize_t sent = ::send(connection, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent <= 0) return;
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    static std::string_view trim(std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
        return text;
    }

    void serve(int connection) {
        std::string buffer;
        std::size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!read_more(connection, buffer)) return;

        LoopbackRequest request;
        std::string_view head(buffer.data(), head_end);
        auto line_end = head.find("\r\n");
        std::string_view request_line = head.substr(0, line_end);
        auto first_space = request_line.find(' ');
        auto second_space = request_line.find(' ', first_space + 1);
        request.method = std::string(request_line.substr(0, first_space));
        request.path = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
        while (line_end != std::string_view::npos) {
            head.remove_prefix(line_end + 2);
            line_end = head.find("\r\n");
            std::string_view line = head.substr(0, line_end);
            auto colon = line.find(':');
            if (colon != std::string_view::npos)
                request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                             std::string(trim(line.substr(colon + 1))));
        }

        std::size_t body_length = 0;
        if (auto length = request.header("Content-Length")) body_length = std::stoull(*length);
        if (request.header("Expect")) send_all(connection, "HTTP/1.1 100 Continue\r\n\r\n");
        buffer.erase(0, head_end + 4);
        while (buffer.size() < body_length)
            if (!read_more(connection, buffer)) return;
        request.body = buffer.substr(0, body_length);

        ++requests_;
        LoopbackResponse response;
        try {
            response = handler_(request);
        } catch (const std::exception& error) {
            response = {.status = 500, .reason = "Internal Server Error", .body = error.what()};
        }
        if (response.delay.count() > 0) {
            std::unique_lock lock(mutex_);
            if (stopped_.wait_for(lock, response.delay, [this] { return stopping_; })) return;
        }
        send_all(connection, render(request.method, response));
    }

    static std::string render(const std::string& method, const LoopbackResponse& response) {
        std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
        for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
        text += "Connection: close\r\n";
        if (response.chunked) {
            text += "Transfer-Encoding: chunked\r\n";
        } else if (!response.omit_content_length) {
            text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        }
        text += "\r\n";
        if (method == "HEAD") return text;
        if (!response.chunked) return text + response.body;
        char size[32];
        for (std::size_t offset = 0; offset < response.body.size(); offset += 1024) {
            auto piece = std::string_view(response.body).substr(offset, 1024);
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            text += size;
            text += piece;
            text += "\r\n";
        }
        return text + "0\r\n\r\n";
    }

    Handler handler_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> workers_;  // touched only by the acceptor until it has been joined
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};

// A loopback port with a bound socket that never listens, so connecting to it is refused.
class RefusingLoopbackPort {
public:
    RefusingLoopbackPort() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("loopback port: cannot bind 127.0.0.1");
        port_ = ntohs(address.sin_port);
    }
    ~RefusingLoopbackPort() { ::close(socket_); }
    RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
    RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace hl::test
