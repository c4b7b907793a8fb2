#pragma once
// Runs build/harborlite-invoke as a child process, as end-to-end tests drive the program.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/json.h"
#include "util/json_text.h"
#include "support/test_paths.h"

namespace hl::test {

struct InvokeResult {
    int status = -1;
    std::string out;
    std::string err;
};

// The child inherits the current environment (set it with TempHome first). `tool_path` runs a copy
// of the tool from elsewhere (the directory beside the executable matters at start-up).
inline InvokeResult run_invoke_tool(const std::string& command, const std::string& arguments_json = "",
                                    const std::string& tool_path = "") {
    std::string tool = tool_path;
    if (tool.empty()) tool = (build_dir() / "harborlite-invoke").string();
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        std::vector<char*> argv{const_cast<char*>(tool.c_str()), const_cast<char*>(command.c_str())};
        if (!arguments_json.empty()) argv.push_back(const_cast<char*>(arguments_json.c_str()));
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    InvokeResult result;
    // Both pipes are read together so a child that fills one of them never blocks.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0 && ::poll(fds, 2, -1) >= 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            std::array<char, 4096> buffer;
            ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                into[i]->append(buffer.data(), n);
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The result of a call that must succeed.
inline Json invoke_ok(const std::string& command, const Json& arguments = Json::object()) {
    const InvokeResult result = run_invoke_tool(command, arguments.dump());
    EXPECT_EQ(result.status, 0) << command << ": " << result.err;
    return result.status == 0 ? parse_json_text(result.out) : Json();
}

// The error line the program prints for a call that must fail.
inline std::string invoke_error(const std::string& command, const Json& arguments = Json::object()) {
    const InvokeResult result = run_invoke_tool(command, arguments.dump());
    EXPECT_EQ(result.status, 1) << command << ": " << result.out;
    std::string text = result.err;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace hl::test
