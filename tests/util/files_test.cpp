/*
 * Exercises the file helpers against a real temporary directory: atomic writes through a temporary
 * file, reads that report missing files, UTF-8 checks and guarded removal. Several tests list the
 * directory afterwards to prove that no temporary file is left behind after either success or
 * failure. Error texts are compared whole because each I/O failure must name the path it concerns,
 * followed by the system text and errno. One test runs in a child process because it lowers the
 * process's file-size limit.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/app_error_assertions.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "util/app_error.h"
#include "platform/durable_files.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "util/utf8.h"

namespace hl {
namespace {

using ::testing::ElementsAre;
using test::TempDir;
using test::write_file;

// Masking to the permission, setuid, setgid and sticky bits keeps the file-type bits out of
// comparisons against plain modes like 0600; a failed stat records a test failure and yields 0.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(WriteFileAtomic, CreatesParentsAndLeavesOnlyThePrivateTarget) {
    TempDir dir;
    write_file_atomic(dir / "a/b.json", "content");
    // Only the target is listed, so the temporary file used for the write was renamed away, and a
    // newly created file gets owner-only mode 0600.
    EXPECT_THAT(dir.entries(dir / "a"), ElementsAre("b.json"));
    EXPECT_EQ(read_file_bytes(dir / "a/b.json"), "content");
    EXPECT_EQ(mode_of(dir / "a/b.json"), 0600);
}

TEST(WriteFileAtomic, ReplacesContentAndKeepsTheTargetsMode) {
    TempDir dir;
    // Under umask 022 a freshly created file could not carry the group-write bit of 0664, so
    // seeing 0664 afterwards shows the old mode was carried over.
    mode_t previous = ::umask(022);
    for (mode_t mode : {0664, 0640}) {
        write_file(dir / "config.toml", "old old old");
        ::chmod((dir / "config.toml").c_str(), mode);
        write_file_atomic(dir / "config.toml", "new");
        EXPECT_EQ(read_file_bytes(dir / "config.toml"), "new");
        EXPECT_EQ(mode_of(dir / "config.toml"), mode);
        EXPECT_THAT(dir.entries(), ElementsAre("config.toml"));
        // Removing the file makes the next mode start from a fresh file rather than one already
        // holding the previous mode.
        fs::remove(dir / "config.toml");
    }
    // One the user made read-only is not replaced, although rename(2) would allow it.
    write_file(dir / "config.toml", "old");
    ::chmod((dir / "config.toml").c_str(), 0444);
    // The error names the target with errno 13, and the checks that follow show the old bytes kept
    // and no stray temporary file.
    EXPECT_APP_ERROR(write_file_atomic(dir / "config.toml", "new"), (dir / "config.toml").string() + ": Permission denied (os error 13)");
    EXPECT_EQ(read_file_bytes(dir / "config.toml"), "old");
    EXPECT_THAT(dir.entries(), ElementsAre("config.toml"));
    ::umask(previous);
}

TEST(WriteFileAtomic, TargetWithoutParentIsRefused) {
    for (const char* target : {"", "/"}) {
        // Neither the empty path nor the root has a parent directory to hold a temporary file, so
        // both fail as a Message error naming the path rather than as an I/O error.
        EXPECT_APP_ERROR_KIND(write_file_atomic(target, "x"), ErrorKind::Message, std::string("invalid file path: ") + target);
    }
}

TEST(WriteFileAtomic, FailedMoveRemovesTheTemporaryFile) {
    TempDir dir;
    fs::create_directories(dir / "auth.json/inside");
    // A non-empty directory can't be replaced by a file.
    EXPECT_APP_ERROR_KIND(write_file_atomic(dir / "auth.json", "{\"OPENAI_API_KEY\": \"sk-secret\"}\n"), ErrorKind::Io,
                          ::testing::MatchesRegex(".* \\(os error [0-9]+\\)"));
    // The regex accepts any errno; the listings show the temporary file was removed and the
    // directory's content left as it was.
    EXPECT_THAT(dir.entries(), ElementsAre("auth.json"));
    EXPECT_THAT(dir.entries(dir / "auth.json"), ElementsAre("inside"));
}

// A file-size limit makes the write itself fail after the temporary file exists; it runs in a child
// process so the limit touches nothing else.
int write_past_file_size_limit(const TempDir& dir) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Ignoring SIGXFSZ turns an oversized write into an ordinary EFBIG error instead of a signal
    // that would end the child; the 8-byte limit is far below the 64 bytes written.
    struct rlimit limit {8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
        write_file_atomic(dir / "auth.json", std::string(64, 'k'));
    } catch (const AppError& error) {
        bool clean = error.text() == (dir / "auth.json").string() + ": File too large (os error 27)" && dir.entries().size() == 1 &&
                     read_file_bytes(dir / "auth.json") == "old";
        // Exit code 0 only when the text names the target with errno 27, the directory holds just
        // auth.json, and that file still has its old content.
        return clean ? 0 : 2;
    }
    // Falling through means the oversized write did not fail.
    return 1;
}

TEST(WriteFileAtomicDeathTest, FailedWriteRemovesTheTemporaryFileAndKeepsTheTarget) {
    TempDir dir;
    write_file(dir / "auth.json", "old");
    // EXPECT_EXIT runs the statement in a child; std::_Exit ends it at once with the helper's
    // code, so 0 is a pass, 1 means no error and 2 a wrong text or leftover state, and no
    // destructor in the child touches the shared directory.
    EXPECT_EXIT(std::_Exit(write_past_file_size_limit(dir)), ::testing::ExitedWithCode(0), "");
}

TEST(ReadFile, MissingFileIsAnIoErrorOrNothing) {
    TempDir dir;
    // The strict reader throws with the path and errno 2, while the optional reader maps the same
    // absence, even of the parent directories, to nullopt.
    EXPECT_APP_ERROR(read_file_bytes(dir / "missing"), (dir / "missing").string() + ": No such file or directory (os error 2)");
    EXPECT_EQ(read_file_if_exists(dir / "missing"), std::nullopt);
    EXPECT_EQ(read_file_if_exists(dir / "no/such/dir/file"), std::nullopt);
    // Only a missing file is "nothing": a directory is still an error.
    EXPECT_THROW(read_file_if_exists(dir.path()), AppError);
}

TEST(ReadFile, Utf8ReadRefusesInvalidBytes) {
    TempDir dir;
    write_file(dir / "bad", "\xC3\x28");
    write_file(dir / "good", "caf\xC3\xA9");
    EXPECT_EQ(read_file_utf8(dir / "good"), "caf\xC3\xA9");
    // Invalid UTF-8 counts as an Io error naming the file, not as a JSON or message error.
    EXPECT_APP_ERROR_KIND(read_file_utf8(dir / "bad"), ErrorKind::Io, (dir / "bad").string() + ": stream did not contain valid UTF-8");
}

// The system's bare text ("Is a directory") leaves the user guessing which file was meant.
TEST(FileFailures, NameTheFileTheyHappenedTo) {
    // what labels a failing case, file is joined to the directory to form the expected path
    // prefix, act performs the operation, and text is what must follow that path and ": ".
    struct Case {
        const char* what;
        const char* file;
        std::function<void(const fs::path&)> act;
        std::string text;
    };
    TempDir dir;
    fs::create_directory(dir / "folder");
    // Two links pointing at each other make every lookup through either one fail with ELOOP.
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    // The byte after "caf" has no continuation bytes after it, so the file is not valid UTF-8.
    write_file(dir / "latin1.json", "{\"name\": \"caf\xE9\"}");
    const std::vector<Case> cases = {
        {"write onto a directory", "folder", [](const fs::path& p) { write_file_atomic(p, "x"); }, "Is a directory (os error 21)"},
        {"JSON write through a link loop", "loop-a", [](const fs::path& p) { write_json_atomic(p, Json::object()); },
         "Too many levels of symbolic links (os error 40)"},
        {"read through a link loop", "loop-b", [](const fs::path& p) { read_file_bytes(p); },
         "Too many levels of symbolic links (os error 40)"},
        {"non-UTF-8 JSON read", "latin1.json", [](const fs::path& p) { read_json_strict(p, Json::object()); },
         "stream did not contain valid UTF-8"},
        // A copy names the source while it reads, the target otherwise.
        {"copy from a link loop", "loop-b", [&](const fs::path& p) { copy_file_atomic(p, dir / "copy"); },
         "Too many levels of symbolic links (os error 40)"},
        {"copy onto a directory", "folder", [&](const fs::path& p) { copy_file_atomic(dir / "latin1.json", p); },
         "Is a directory (os error 21)"},
        {"tree copy onto a folder", "folder", [&](const fs::path& p) { platform::copy_directory_tree(dir / "folder", p, false); },
         "File exists (os error 17)"},
        {"tree copy of a link loop", "loop-a", [&](const fs::path& p) { platform::copy_directory_tree(p, dir / "tree", false); },
         "Too many levels of symbolic links (os error 40)"},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / c.file;
        // Every case must be an Io error whose text starts with the path the helper was handed,
        // whichever argument that path was.
        EXPECT_APP_ERROR_KIND(c.act(path), ErrorKind::Io, path.string() + ": " + c.text) << c.what;
    }
    // The failed writes onto folder leave it a directory, and no "copy" entry appears because the
    // failed copies created nothing.
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    // The failed tree copy had made its folder already.
    EXPECT_THAT(dir.entries(), ElementsAre("folder", "latin1.json", "loop-a", "loop-b", "tree"));
}

TEST(IsValidUtf8, AcceptsOnlyWellFormedSequences) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xF0\x9F\x98\x80", true},           // U+1F600
        {"\xF4\x8F\xBF\xBF", true},           // U+10FFFF
        {"\xC3\x28", false},                  // bad continuation
        {"\xC0\x80", false},                  // overlong NUL
        {"\xE0\x80\xAF", false},              // overlong
        {"\xED\xA0\x80", false},              // surrogate
        {"\xF4\x90\x80\x80", false},          // above U+10FFFF
        {"\xE2\x82", false},                  // truncated
        {"\x80", false},                      // lone continuation
    };
    // PrintToString shows the bytes escaped, so a failing case stays readable.
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

TEST(RemoveGuardedFile, ReportsButDoesNotThrow) {
    TempDir dir;
    write_file(dir / "x", "1");
    // The result is an optional errno: empty after a successful removal, ENOENT when the file is
    // already gone, and in neither case an exception.
    EXPECT_FALSE(remove_guarded_file(dir / "x"));
    EXPECT_EQ(remove_guarded_file(dir / "x").value(), ENOENT);
}

}  // namespace
}  // namespace hl
