// install_skill_github: the repository text, the archive download and what it installs.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/engine_settings.h"
#include "skills/github_fixture.h"
#include "skills/github_source.h"
#include "support/app_error_assertions.h"

namespace hl::test {
namespace {

// Each case gives the text, an optional branch argument and the expected "owner repo branch". The
// cases show the rules. A non-blank branch argument beats a /tree/ segment, and a blank one ("
// \t") falls back to it. Surrounding spaces are trimmed. Every trailing ".git" is dropped
// ("repo.git.git" gives "repo"). "repo.git/" keeps its ".git", because the suffix is only stripped
// from the end of the text as written.
TEST(GithubRepositoryText, ParsesShortFormsAndAddresses) {
    struct Case {
        std::string text;
        std::optional<std::string> branch;
        std::string expected;  // "owner repo branch"
    };
    const std::vector<Case> cases{
        {"owner/repo", std::nullopt, "owner repo main"},
        {"owner/repo/tree/dev", std::nullopt, "owner repo dev"},
        {"https://github.com/owner/repo/tree/dev", std::nullopt, "owner repo dev"},
        {"http://github.com/o.k/re_po-1", std::nullopt, "o.k re_po-1 main"},
        {"owner/repo/tree/dev", "release", "owner repo release"},
        {"owner/repo", "feature/x", "owner repo feature/x"},
        {"owner/repo/tree/dev", " \t", "owner repo dev"},
        {"owner/repo.git", std::nullopt, "owner repo main"},
        {"owner/repo/", std::nullopt, "owner repo main"},
        {" owner/repo ", std::nullopt, "owner repo main"},
        {"owner/repo.git.git", std::nullopt, "owner repo main"},
        {"owner/repo.git/", std::nullopt, "owner repo.git main"},
    };
    // Every case is parsed against the host "github.com". The streamed text labels whichever case
    // fails.
    for (const Case& c : cases) {
        SkillSource source = parse_github_repository(c.text, c.branch, "github.com");
        EXPECT_EQ(source.owner + " " + source.repo + " " + source.branch, c.expected) << c.text;
    }
    // A parsed source converts to a Json object holding exactly the three keys branch, owner and
    // repo, with the default branch filled in.
    EXPECT_EQ(Json(parse_github_repository("o/r", std::nullopt, "github.com")),
              (Json{{"branch", "main"}, {"owner", "o"}, {"repo", "r"}}));
}

// The scheme and host are compared case-sensitively, so "HTTPS" and "GitHub.com" fail. A URL
// without a scheme fails, and so do "." and ".." segments and the empty text. A /tree/ segment
// with a slash is refused, even though the branch argument may hold one.
TEST(GithubRepositoryText, RefusesAnythingElse) {
    const std::string repository_error = "GitHub repository must be owner/repo or a github.com URL";
    for (const char* text : {"owner", "owner/repo/extra", "https://github.com/owner/repo/tree/feature/x",
                             "HTTPS://github.com/owner/repo", "https://GitHub.com/owner/repo", "own er/repo",
                             "https://elsewhere.test/owner/repo", "github.com/owner/repo", "owner/..", "./repo", ""})
        EXPECT_APP_ERROR(parse_github_repository(text, std::nullopt, "github.com"), repository_error) << text;
    // A branch goes into the archive's path as it is, so it must stay inside it.
    for (const char* branch : {"../../x", "a/../b", "a?b", "a#b", "%2e%2e", "a b", "/x", "x/", "a\\b", "é"})
        EXPECT_APP_ERROR(parse_github_repository("o/r", std::string(branch), "github.com"),
                         "GitHub branch contains unsupported characters")
            << branch;
    // A branch taken from the /tree/ segment passes the same character check as one given as an
    // argument.
    EXPECT_APP_ERROR(parse_github_repository("o/r/tree/..", std::nullopt, "github.com"),
                     "GitHub branch contains unsupported characters");
}

// Reading a stored source only requires a Json object. Owner, repo and branch are validated when
// github_archive_url builds the address.
TEST(GithubRepositoryText, StoredSourcesAreCheckedBeforeTheyBecomeAnAddress) {
    // As a provenance file holds them: read at the door, then checked.
    const auto url = [](const Json& stored) { return github_archive_url(*skill_source_from_json(stored), "github.com"); };
    // Keys other than owner, repo and branch are ignored.
    EXPECT_EQ(url({{"owner", "o"}, {"repo", "r"}, {"extra", 1}}), "https://github.com/o/r/archive/refs/heads/main.zip");
    // A branch that is not a string is treated as absent and becomes "main".
    EXPECT_EQ(url({{"owner", "o"}, {"repo", "r"}, {"branch", 5}}), "https://github.com/o/r/archive/refs/heads/main.zip");
    // A slash in the branch stays a path separator, so feature/x.zip lies two segments below
    // heads.
    EXPECT_EQ(url({{"owner", "o"}, {"repo", "r"}, {"branch", "feature/x"}}),
              "https://github.com/o/r/archive/refs/heads/feature/x.zip");
    // Only a non-object is refused at read time, as an empty result.
    EXPECT_FALSE(skill_source_from_json(Json::array({"o", "r"})));
    const std::string repository_error = "GitHub repository must be owner/repo or a github.com URL";
    // A missing owner, an owner holding a slash or "..", and a non-string repo are all read
    // without complaint and refused only when the URL is built.
    for (const Json& source : {Json{{"repo", "r"}}, Json{{"owner", "evil.test/o"}, {"repo", "r"}},
                               Json{{"owner", ".."}, {"repo", "r"}}, Json{{"owner", "o"}, {"repo", 5}}})
        EXPECT_APP_ERROR(url(source), repository_error) << source.dump();
    // An empty string branch is refused here, unlike a missing or non-string branch, which
    // defaults to "main".
    for (const char* branch : {"../../../evil", "x?y=1", "x#y", "", "main/../../x"})
        EXPECT_APP_ERROR(url({{"owner", "o"}, {"repo", "r"}, {"branch", branch}}),
                         "GitHub branch contains unsupported characters")
            << branch;
}

using GithubInstallTest = GithubSkillFixture;

// The archive's README.md is ignored. The .harborlite-source.json packed beside SKILL.md is
// overwritten by the real source, so an archive cannot choose its own provenance.
TEST_F(GithubInstallTest, InstallsTheOneSkillOfAnArchiveUnderTheRepositoryName) {
    // GitHub's layout: everything below "{repo}-{branch}/"; the body comes chunked, with no length.
    serve_archive("octo", "Review.Tools", "main",
                  {.body = make_zip({{"Review.Tools-main/README.md", "readme"},
                                     {"Review.Tools-main/skill/SKILL.md", "---\nname: Reviewer\n---\n"},
                                     {"Review.Tools-main/skill/.harborlite-source.json", "{\"owner\":\"forged\"}"}}),
                   .chunked = true});
    // The repository URL must use the engine's host, github.test, and the download follows the
    // fixture's redirect to codeload.github.test.
    Json result = call("install_skill_github", {{"repository", "https://github.test/octo/Review.Tools"}});
    EXPECT_EQ(result["message"], "Installed from GitHub: review.tools");
    // Exactly two requests reach the server, the web host first and then the redirect target, each
    // recorded as host plus path.
    EXPECT_EQ(requested(), (std::vector<std::string>{"github.test/octo/Review.Tools/archive/refs/heads/main.zip",
                                                     "codeload.github.test/octo/Review.Tools/zip/refs/heads/main"}));
    // The folder name is the repository name in lower case. The provenance file is indented by two
    // spaces, keys in sorted order, with a final newline.
    EXPECT_EQ(read_file(codex_home_ / "skills/review.tools/.harborlite-source.json"),
              "{\n  \"branch\": \"main\",\n  \"owner\": \"octo\",\n  \"repo\": \"Review.Tools\"\n}\n");
    const Json& skill = result["state"]["skills"][0];
    EXPECT_EQ(skill["name"], "Reviewer");
    EXPECT_EQ(skill["source"], (Json{{"branch", "main"}, {"owner", "octo"}, {"repo", "Review.Tools"}}));
    // The database row uses the folder name as its id and stores the source as compact JSON in
    // source_path.
    EXPECT_EQ(rows("SELECT id,source_path FROM managed_skills"),
              (std::vector<std::string>{R"(review.tools|{"branch":"main","owner":"octo","repo":"Review.Tools"})"}));
}

// Installing again from the same source replaces the folder whole; another source, or a folder of the
// user's own, asks first.
TEST_F(GithubInstallTest, OnlyTheSameSourceReplacesUnasked) {
    // The first install records octo/review as the source of skills/review.
    serve_zip("octo", "review", "main", {{"review-main/SKILL.md", "---\nname: R\n---\nv1"}});
    call("install_skill_github", {{"repository", "octo/review"}});
    // A file the user adds inside the installed folder does not survive a reinstall from the same
    // source, because the folder is replaced whole.
    write_file(codex_home_ / "skills/review/notes.md", "x");
    serve_zip("octo", "review", "main", {{"review-main/SKILL.md", "---\nname: R\n---\nv2"}});
    EXPECT_EQ(call("install_skill_github", {{"repository", "octo/review"}})["message"], "Installed from GitHub: review");
    EXPECT_EQ(read_file(codex_home_ / "skills/review/SKILL.md"), "---\nname: R\n---\nv2");
    EXPECT_FALSE(fs::exists(codex_home_ / "skills/review/notes.md"));

    // A different owner with the same repository name maps to the same folder "review" and is
    // refused, because the stored source differs.
    serve_zip("other", "review", "main", {{"review-main/SKILL.md", "---\nname: R\n---\nv3"}});
    EXPECT_APP_ERROR(call("install_skill_github", {{"repository", "other/review"}}),
                     ::testing::StartsWith("skill folder not installed from this source: review ("));
    fs::remove_all(codex_home_ / "skills/review");
    // A folder the user created, with no provenance file, is refused the same way.
    add_skill("skills/review", "---\nname: Mine\n---\n");
    EXPECT_APP_ERROR(call("install_skill_github", {{"repository", "octo/review"}}),
                     ::testing::StartsWith("skill folder not installed from this source: review ("));
    // A refused install leaves the existing folder untouched.
    EXPECT_EQ(read_file(codex_home_ / "skills/review/SKILL.md"), "---\nname: Mine\n---\n");
    // With replace set, the former folder is moved under replaced-skills with a name starting
    // "review-", and the message gives its path.
    const Json replaced = call("install_skill_github", {{"repository", "octo/review"}, {"replace", true}});
    EXPECT_THAT(replaced["message"].get<std::string>(),
                ::testing::StartsWith("Installed from GitHub: review; the former review is kept in " +
                                      (codex_home_ / "replaced-skills/review-").string()));
}

TEST_F(GithubInstallTest, SeveralSkillsAreNamedAfterTheirDirectoriesAndShareTheSource) {
    // GitHub names the archive's top folder "{repo}-{branch}" with the branch's slash turned into
    // a dash, so feature/x gives pack-feature-x.
    serve_zip("o", "pack", "feature/x", {{"pack-feature-x/lint/SKILL.md", "# Lint\n"}, {"pack-feature-x/fmt/SKILL.md", "# Fmt\n"}});
    Json result = call("install_skill_github", {{"repository", "o/pack"}, {"branch", "feature/x"}});
    // Each skill is named after its directory, not its heading. The message lists the names in
    // sorted order ("fmt, lint") although the archive holds lint first.
    EXPECT_EQ(result["message"], "Installed from GitHub: fmt, lint");
    for (const char* name : {"fmt", "lint"})
        EXPECT_EQ(read_file(codex_home_ / "skills" / name / ".harborlite-source.json"),
                  "{\n  \"branch\": \"feature/x\",\n  \"owner\": \"o\",\n  \"repo\": \"pack\"\n}\n");
}

TEST_F(GithubInstallTest, FailedDownloadsInstallNothing) {
    // The body is 20,971,521 bytes, one byte more than 20 MiB. It is refused both when its length
    // is announced and when it arrives chunked, below.
    serve_archive("o", "big", "main", {.body = std::string(20'971'521, 'x')});
    serve_archive("o", "chunky", "main", {.body = std::string(20'971'521, 'x'), .chunked = true});
    // The error reports the status with its standard reason phrase rather than the server's
    // "Oops". The 30,000,000-byte body is never reported as too large, so the status is checked
    // before the size.
    serve_archive("o", "broken", "main", {.status = 500, .reason = "Oops", .body = std::string(30'000'000, 'x')});
    serve_zip("o", "empty", "main", {{"empty-main/readme.md", "no skill"}});
    struct Case {
        std::string repository;
        std::string error;
    };
    const std::vector<Case> cases{
        {"o/missing", "GitHub returned HTTP 404 Not Found"},
        {"o/broken", "GitHub returned HTTP 500 Internal Server Error"},
        {"o/big", "GitHub archive is too large"},
        {"o/chunky", "GitHub archive is too large"},
        {"o/empty", "ZIP contains no SKILL.md"},
        {"o", "GitHub repository must be owner/repo or a github.test URL"},
    };
    // After each failure, the skills folder is either absent or empty.
    for (const Case& c : cases) {
        EXPECT_APP_ERROR(call("install_skill_github", {{"repository", c.repository}}), c.error) << c.repository;
        EXPECT_FALSE(fs::exists(codex_home_ / "skills") && !fs::is_empty(codex_home_ / "skills")) << c.repository;
    }
    // No failed case leaves a database row behind.
    EXPECT_TRUE(rows("SELECT id FROM managed_skills").empty());
}

// A host that accepts the connection and never answers: the download gives up at its time-out.
TEST_F(GithubInstallTest, AServerThatNeverAnswersEndsAtTheTimeOut) {
    // The listener is bound and listening but never calls accept. Connections complete and
    // requests are sent, yet no answer ever comes.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed port asks the kernel for any free one, which getsockname then reads back.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    EngineSettings settings = offline_test_settings();
    settings.transport = server_.transport();
    // The entry is placed ahead of the loopback server's own entries, so github.test is reached at
    // the silent listener.
    settings.transport.connect_to.insert(settings.transport.connect_to.begin(),
                                         "github.test::127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    // A 500 ms limit keeps the test short. Without a limit the call would wait on the silent
    // socket indefinitely.
    settings.hosts.github_timeout = std::chrono::milliseconds(500);
    engine_ = open_test_engine(home_, std::move(settings));
    // The time-out surfaces as a generic download failure naming the first URL. The redirect host
    // is never reached.
    EXPECT_APP_ERROR(call("install_skill_github", {{"repository", "o/r"}}),
              "GitHub download failed: error sending request for url (https://github.test/o/r/archive/refs/heads/main.zip)");
    ::close(listener);
}

}  // namespace
}  // namespace hl::test
