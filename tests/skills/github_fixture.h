#pragma once
// The skill operations against a loopback HTTPS server that answers for the GitHub host of the test
// engine ("github.test") and for the host its archive addresses redirect to, as GitHub's do.

#include <map>
#include <mutex>

#include "skills/skills_fixture.h"
#include "support/loopback_https_server.h"
#include "support/zip_builder.h"

namespace hl::test {

class GithubSkillFixture : public SkillsFixture {
protected:
    GithubSkillFixture() {
        EngineSettings settings = offline_test_settings();
        settings.transport = server_.transport();
        engine_ = open_test_engine(home_, std::move(settings));
    }

    // The archive of owner/repo's branch: the web host redirects to the archive host, which answers.
    void serve_archive(const std::string& owner, const std::string& repo, const std::string& branch,
                       LoopbackResponse response) {
        std::lock_guard lock(mutex_);
        const std::string archive_path = "/" + owner + "/" + repo + "/zip/refs/heads/" + branch;
        responses_["/" + owner + "/" + repo + "/archive/refs/heads/" + branch + ".zip"] =
            LoopbackResponse::redirect("https://codeload.github.test" + archive_path);
        responses_[archive_path] = std::move(response);
    }
    void serve_zip(const std::string& owner, const std::string& repo, const std::string& branch,
                   const std::vector<std::pair<std::string, std::string>>& entries) {
        serve_archive(owner, repo, branch, {.body = make_zip(entries)});
    }

    std::vector<std::string> requested() {
        std::lock_guard lock(mutex_);
        return requested_;
    }

    std::mutex mutex_;
    std::map<std::string, LoopbackResponse> responses_;
    std::vector<std::string> requested_;
    LoopbackHttpsServer server_{{"github.test", "codeload.github.test"}, [this](const LoopbackRequest& request) {
        std::lock_guard lock(mutex_);
        requested_.push_back(request.header("Host").value_or("") + request.path);
        auto found = responses_.find(request.path);
        return found != responses_.end() ? found->second
                                         : LoopbackResponse{.status = 404, .reason = "Not Found", .body = "404"};
    }};
};

}  // namespace hl::test
