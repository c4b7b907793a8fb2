#pragma once
// An HTTPS server on 127.0.0.1 that answers for production-like host names under ".test", with a
// certificate from a throw-away authority made at test time. The client reaches it through the
// engine's test-only transport: curl's connect-to sends each named host (any port) here, and the
// authority's certificate is the only one trusted. Certificate checks stay on. Every other host is
// sent to a loopback port that refuses connections, so nothing can leave the machine.
//
//   LoopbackHttpsServer server({"templates.test"}, [](const LoopbackRequest& request) {
//       return LoopbackResponse{.body = "hello"};
//   });
//   HttpClient client("agent", 15s, server.transport());
//   client.send({.url = "https://templates.test/a.md"});
//
// Handlers get the same request and response records as LoopbackHttpServer; of the response only
// status, headers, body and `chunked` are used (httplib writes the length itself).

#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace hl::test {

// A certificate authority made once per test process with the openssl command; it signs a leaf
// certificate for each server.
class TestCertificateAuthority {
public:
    static TestCertificateAuthority& instance() {
        static TestCertificateAuthority authority;
        return authority;
    }

    std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }

    struct Leaf {
        std::filesystem::path cert;
        std::filesystem::path key;
    };
    // A key and certificate for `hosts` (subject alternative names), signed by this authority.
    Leaf issue(const std::vector<std::string>& hosts) {
        std::lock_guard lock(mutex_);
        const std::string stem = "leaf" + std::to_string(++issued_);
        Leaf leaf{dir_ / (stem + ".pem"), dir_ / (stem + ".key")};
        std::string names;
        for (const std::string& host : hosts) names += (names.empty() ? "DNS:" : ",DNS:") + host;
        {
            std::ofstream extensions(dir_ / (stem + ".ext"));
            extensions << "subjectAltName=" << names << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
        }
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + hosts.front() +
            " -keyout " + path(leaf.key) + " -out " + path(dir_ / (stem + ".csr")));
        run("openssl x509 -req -days 2 -in " + path(dir_ / (stem + ".csr")) + " -CA " + path(ca_file()) +
            " -CAkey " + path(dir_ / "ca.key") + " -CAcreateserial -extfile " + path(dir_ / (stem + ".ext")) +
            " -out " + path(leaf.cert));
        return leaf;
    }

private:
    TestCertificateAuthority() {
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -subj /CN=Harborlite-test-CA -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
            path(dir_ / "ca.key") + " -out " + path(ca_file()));
    }

    static std::string path(const std::filesystem::path& file) { return "'" + file.string() + "'"; }

    static void run(const std::string& command) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
            throw std::runtime_error("test certificate: command failed: " + command);
    }

    TempDir dir_;
    std::mutex mutex_;
    int issued_ = 0;
};

class LoopbackHttpsServer {
public:
    using Handler = std::function<LoopbackResponse(const LoopbackRequest&)>;

    LoopbackHttpsServer(std::vector<std::string> hosts, Handler handler)
        : hosts_(std::move(hosts)), handler_(std::move(handler)) {
        auto leaf = TestCertificateAuthority::instance().issue(hosts_);
        server_ = std::make_unique<httplib::SSLServer>(leaf.cert.c_str(), leaf.key.c_str());
        if (!server_->is_valid()) throw std::runtime_error("loopback https server: bad certificate");
        auto serve = [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); };
        server_->Get(".*", serve);
        server_->Post(".*", serve);
        server_->Put(".*", serve);
        server_->Delete(".*", serve);
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("loopback https server: cannot listen on 127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::yield();
    }

    ~LoopbackHttpsServer() {
        server_->stop();
        thread_.join();
    }

    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    int port() const { return port_; }
    int request_count() const { return requests_.load(); }

    // Each host, on any port, goes to this server; everything else to a refusing loopback port.
    HttpTransport transport() const {
        HttpTransport transport;
        for (const std::string& host : hosts_)
            transport.connect_to.push_back(host + "::127.0.0.1:" + std::to_string(port_));
        transport.connect_to.push_back("::127.0.0.1:" + std::to_string(refused_.port()));
        transport.ca_file = TestCertificateAuthority::instance().ca_file().string();
        return transport;
    }

private:
    void answer(const httplib::Request& request, httplib::Response& response) {
        ++requests_;
        LoopbackRequest seen{.method = request.method, .path = request.target, .body = request.body};
        for (const auto& [name, value] : request.headers) seen.headers.emplace_back(name, value);
        LoopbackResponse reply;
        try {
            reply = handler_(seen);
        } catch (const std::exception& error) {
            reply = {.status = 500, .reason = "Internal Server Error", .body = error.what()};
        }
        response.status = reply.status;
        std::string content_type = "application/octet-stream";
        for (const auto& [name, value] : reply.headers) {
            if (name == "Content-Type") content_type = value;
            else response.set_header(name, value);
        }
        if (!reply.chunked) {
            response.set_content(reply.body, content_type);
            return;
        }
        response.set_chunked_content_provider(content_type, [body = reply.body](std::size_t offset, httplib::DataSink& sink) {
            if (offset < body.size()) return sink.write(body.data() + offset, std::min<std::size_t>(1024, body.size() - offset));
            sink.done();
            return true;
        });
    }

    std::vector<std::string> hosts_;
    Handler handler_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> requests_{0};
    RefusingLoopbackPort refused_;
};

}  // namespace hl::test
