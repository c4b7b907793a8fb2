#include "update/apply_update_step.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "lib/invoke.h"
#include "platform/child_process.h"
#include "platform/posix_files.h"
#include "support/app_error_assertions.h"
#include "support/patience.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/zip_builder.h"
#include "update/update_leftovers.h"
#include "update/update_service_fixture.h"
#include "update/update_status.h"
#include "util/json_text.h"
#include "support/test_paths.h"

namespace hl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path stand_in() { return test::build_dir() / "harborlite-update-stand-in"; }

// A process standing in for the program: it ends after `seconds`.
std::unique_ptr<platform::SpawnedProcess> stand_in_process(const std::string& seconds) {
    // sleep takes its duration as text. "0" ends at once, "0.3" ends soon after the step starts
    // waiting, and "30" outlasts any wait limit a test sets.
    return platform::spawn_process({.program = "/bin/sleep", .arguments = {seconds}});
}

using test::ends_within;
using test::eventually;

// An installed copy of the stand-in program, and packages that carry a newer one (the same program
// with bytes appended, so each start's marker tells which file ran).
class ApplyUpdateStep : public ::testing::Test {
protected:
    // Delegates so that the fault suite can install a small script instead of the large binary.
    ApplyUpdateStep() : ApplyUpdateStep(test::read_file(stand_in())) {}
    explicit ApplyUpdateStep(std::string program) : old_program(std::move(program)) {
        fs::create_directories(app_dir);
        fs::create_directories(updates_dir);
        test::write_file(target, old_program);
        fs::permissions(target, fs::perms(0755));
        // The new program is the old one plus 19 appended bytes. Their sizes therefore differ, and
        // started_line tells a start of one from a start of the other.
        new_program = old_program + "\n#harborlite 0.5.0\n";
    }

    // Each call rewrites the package at the same fixed path, so a case's archive replaces the
    // previous one.
    ApplyUpdateOptions options(int process_id, const std::string& package_bytes) {
        test::write_file(package, package_bytes);
        return {.process_id = process_id, .source = package, .target_exe = target, .status = status_path,
                .version = "0.5.0"};
    }
    Json status() const { return parse_json_text(test::read_file(status_path)); }
    std::string marker() const { return test::read_file(app_dir / "started.marker"); }
    // One start produces one line. Comparing the whole marker with a single line therefore also
    // proves the program started exactly once.
    static std::string started_line(const std::string& program) {
        return "size " + std::to_string(program.size()) + "\n";
    }
    // Only the direct entries' file names are listed, sorted so that vectors can be compared
    // whatever order the directory yields.
    std::vector<std::string> names(const fs::path& directory) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(directory)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

    test::TempDir dir;
    const fs::path app_dir = dir.path() / "app";
    const fs::path target = app_dir / "harborlite";
    const fs::path updates_dir = dir.path() / "updates";
    const fs::path package = updates_dir / "harborlite-0.5.0.zip";
    const fs::path status_path = updates_dir / "install-status.json";
    std::string old_program;
    std::string new_program;
};

// The process sleeps 0.3 s, so apply_update must wait for it. has_exited being true right after
// the return shows that the step did not return before the old process ended.
TEST_F(ApplyUpdateStep, ReplacesTheProgramOnceItEndedAndStartsTheNewOne) {
    auto program = stand_in_process("0.3");
    // The package has a top-level version folder, a docs file and the executable under bin/. The
    // step has to find the executable below that folder and ignore the rest.
    const std::string archive = test::make_zip({{"harborlite-0.5.0/", ""},
                                                {"harborlite-0.5.0/docs/readme.txt", "read me"},
                                                {"harborlite-0.5.0/bin/harborlite", new_program}});
    EXPECT_EQ(apply_update(options(program->pid(), archive)), 0);
    EXPECT_TRUE(program->has_exited());

    // The new program starts detached from the step, so the marker is polled for up to 30 s
    // instead of being read once.
    ASSERT_TRUE(eventually("the started program's marker", 30s, [&] { return !marker().empty(); }));
    EXPECT_EQ(marker(), started_line(new_program));
    EXPECT_EQ(test::read_file(target), new_program);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);

    const std::string text = test::read_file(status_path);
    Json recorded = parse_json_text(text);
    // The status file must be written in compact form: its text equals the compact dump of its own
    // parse.
    EXPECT_EQ(text, json_compact(recorded));
    EXPECT_EQ(recorded["ok"], true);
    EXPECT_EQ(recorded["message"], "Update installed and Harborlite restarted");
    EXPECT_EQ(recorded["version"], "0.5.0");
    // Only the shape of updatedAt is checked: its length must equal that of a UTC timestamp with
    // seven fractional digits and a trailing Z.
    EXPECT_EQ(recorded["updatedAt"].get<std::string>().size(), std::string("2025-01-02T03:04:05.1234567Z").size());
    // Only the new program, the marker and the status file remain.
    EXPECT_EQ(names(app_dir), (std::vector<std::string>{"harborlite", "started.marker"}));
    // On success the package zip is removed as well, so only the status file remains.
    EXPECT_EQ(names(updates_dir), std::vector<std::string>{"install-status.json"});
}

// A 300 ms wait limit against a 30 s sleeper makes the wait time out. The step returns 1, leaves
// the program and the package as they were, and the test ends the sleeper itself.
TEST_F(ApplyUpdateStep, ProgramThatDoesNotEndLeavesEverythingAsItWas) {
    auto program = stand_in_process("30");
    ApplyUpdateOptions waiting = options(program->pid(), test::make_zip({{"app/harborlite", new_program}}));
    waiting.wait_limit = 300ms;
    EXPECT_EQ(apply_update(waiting), 1);
    EXPECT_EQ(status()["ok"], false);
    EXPECT_EQ(status()["message"], "Harborlite did not exit before the update timeout");
    EXPECT_EQ(test::read_file(target), old_program);
    EXPECT_EQ(names(updates_dir), (std::vector<std::string>{"harborlite-0.5.0.zip", "install-status.json"}));
    EXPECT_TRUE(program->kill());
    EXPECT_TRUE(ends_within(*program, "the stand-in program to end", 10s));
}

// The file layer's calls refusing to create files in one folder (as a folder the user can't write), or
// to write to them (as a full disk); the tests run as root, where permission bits refuse nothing.
class FailingFolder {
public:
    // Sets and clears the call table's entries through static accessors. The replacement lambdas
    // capture nothing and reach the chosen folder and the saved real calls through those statics.
    enum Failure { kCreate, kWrite };
    static void set(const fs::path& folder, Failure failure) {
        // The trailing slash keeps a sibling whose name merely begins with the folder's name from
        // matching.
        prefix() = folder.string() + "/";
        // Saves the real calls so the replaced entries can forward every call that is not refused.
        calls() = platform::real_file_system_calls();
        if (failure == kCreate) {
            platform::file_system_calls().open = [](const char* path, int flags, mode_t mode) {
                // Only opens that create a file under the folder fail. Opening existing files
                // there, for reading or writing, still goes through.
                if ((flags & O_CREAT) != 0 && std::string_view(path).starts_with(prefix())) {
                    errno = EACCES;
                    return -1;
                }
                return calls().open(path, flags, mode);
            };
        } else {
            platform::file_system_calls().open = [](const char* path, int flags, mode_t mode) {
                const int fd = calls().open(path, flags, mode);
                // Remembers the descriptor of the latest file created under the folder. Only the
                // next write to that descriptor fails, with ENOSPC.
                if (fd >= 0 && (flags & O_CREAT) != 0 && std::string_view(path).starts_with(prefix())) full_fd() = fd;
                return fd;
            };
            platform::file_system_calls().write = [](int fd, const void* data, size_t size) -> ssize_t {
                if (fd == full_fd()) {
                    full_fd() = -1;  // the number may serve another file once this one is closed
                    errno = ENOSPC;
                    return -1;
                }
                return calls().write(fd, data, size);
            };
        }
    }
    static void clear() {
        // Must run after each injected case, or later cases and tests would keep the failing
        // calls.
        platform::file_system_calls() = platform::real_file_system_calls();
        full_fd() = -1;
    }

private:
    static std::string& prefix() {
        static std::string value;
        return value;
    }
    static platform::FileSystemCalls& calls() {
        static platform::FileSystemCalls value = platform::real_file_system_calls();
        return value;
    }
    static int& full_fd() {
        static int value = -1;
        return value;
    }
};

// Whatever fails once the program has ended, the program as it was is started again and the status
// file says what failed.
TEST_F(ApplyUpdateStep, AFailureAfterTheProgramEndedStartsItAgainUnchanged) {
    // before and after default to no-ops; only the two injected cases set and clear a
    // FailingFolder around apply_update.
    struct Case {
        std::string name;
        std::string archive;
        std::string error;
        std::function<void()> before = [] {};
        std::function<void()> after = [] {};
    };
    // Each message is what the status file must say. The link case marks its entry with unix_mode
    // 0120777, the symbolic-link file type. The truncated case keeps only the archive's first 100
    // bytes. Error numbers 13 and 28 are EACCES and ENOSPC.
    const std::vector<Case> cases = {
        {"executable only as a directory", test::make_zip({{"app/harborlite/", ""}, {"app/harborlite/README", "r"}}),
         "ZIP must contain one Harborlite directory with Harborlite.exe"},
        {"link", test::make_zip_entries({{.name = "app/harborlite", .content = "x"},
                                         {.name = "app/lib", .content = "/etc", .unix_mode = 0120777}}),
         "ZIP contains a symbolic link"},
        {"escape", test::make_zip({{"app/harborlite", "x"}, {"app/../../evil", "x"}}),
         "ZIP contains an unsafe path: app/../../evil"},
        {"truncated package", test::make_zip({{"app/harborlite", new_program}}).substr(0, 100), "Not a zip archive"},
        {"folder that can't be written", test::make_zip({{"app/harborlite", new_program}}),
         "Permission denied (os error 13)", [&] { FailingFolder::set(app_dir, FailingFolder::kCreate); },
         [] { FailingFolder::clear(); }},
        {"disk full", test::make_zip({{"app/harborlite", new_program}}), "No space left on device (os error 28)",
         [&] { FailingFolder::set(app_dir, FailingFolder::kWrite); }, [] { FailingFolder::clear(); }},
    };
    // app_dir and its marker persist across cases. Each case adds exactly one old-program line, so
    // after k cases the marker is k times that line's length.
    int starts = 0;
    for (const Case& c : cases) {
        // Sleeping "0" means the process has already ended, so the step goes straight to the
        // failing part.
        auto program = stand_in_process("0");
        c.before();
        EXPECT_EQ(apply_update(options(program->pid(), c.archive)), 1) << c.name;
        c.after();
        EXPECT_EQ(status()["ok"], false) << c.name;
        EXPECT_EQ(status()["message"], c.error) << c.name;
        EXPECT_TRUE(test::read_file(target) == old_program) << c.name;
        ++starts;
        ASSERT_TRUE(eventually("every start's marker line", 30s, [&] { return marker().size() == starts * started_line(old_program).size(); })) << c.name;
        // The escape case must not have written its ../../evil entry anywhere the test can see,
        // here the temp folder's root.
        EXPECT_FALSE(fs::exists(dir.path() / "evil"));
        // Nothing of the attempt stays beside the program, and no staging directory in the updates folder.
        EXPECT_EQ(names(app_dir), (std::vector<std::string>{"harborlite", "started.marker"})) << c.name;
        EXPECT_EQ(names(updates_dir), (std::vector<std::string>{"harborlite-0.5.0.zip", "install-status.json"})) << c.name;
    }
}

// Removing every write bit from 0755 leaves 0555. The step still replaces the file and gives the
// new one the same read-only mode.
TEST_F(ApplyUpdateStep, AReadOnlyProgramIsReplacedAndKeepsItsMode) {
    fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    auto program = stand_in_process("0");
    EXPECT_EQ(apply_update(options(program->pid(), test::make_zip({{"app/harborlite", new_program}}))), 0);
    EXPECT_EQ(test::read_file(target), new_program);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0555u);
    ASSERT_TRUE(eventually("the started program's marker", 30s, [&] { return !marker().empty(); }));
    EXPECT_EQ(marker(), started_line(new_program));
}

TEST_F(ApplyUpdateStep, NewProgramThatCantStartIsRolledBackAndTheOldOneStarted) {
    auto program = stand_in_process("0");
    // The package's executable is plain text, so starting it fails with ENOEXEC (os error 8). The
    // step then restores the old file and starts that one instead.
    EXPECT_EQ(apply_update(options(program->pid(), test::make_zip({{"app/harborlite", "not a program"}}))), 1);
    EXPECT_EQ(status()["ok"], false);
    EXPECT_EQ(status()["message"], "Exec format error (os error 8)");
    EXPECT_EQ(test::read_file(target), old_program);
    ASSERT_TRUE(eventually("the started program's marker", 30s, [&] { return !marker().empty(); }));
    EXPECT_EQ(marker(), started_line(old_program));
}

// ---- a fault at every file-system call of the apply step ----------------------------------------

struct StepFault {
    std::string call;  // "" counts only
    // One-based count of the named call at which the fault fires.
    int occurrence = 0;
    // When true, the process sends itself SIGKILL at the fault instead of letting the call fail.
    bool kill = false;
};
// Globals shared by the replacement lambdas and the tests; install_faulty_calls resets both.
StepFault step_fault;
std::map<std::string, int> step_calls;

// Counts every call by name and fires only on the chosen call's chosen occurrence. For example,
// with {"rename", 2, false} the first rename goes through, the second sets EACCES and reports a
// fault, and the third goes through again because n is 3. A kill never returns.
bool strike(const char* call, int error) {
    const int n = ++step_calls[call];
    if (step_fault.call != call || n != step_fault.occurrence) return false;
    if (step_fault.kill) ::kill(::getpid(), SIGKILL);
    errno = error;
    return true;
}

const platform::FileSystemCalls& real_calls() { return platform::real_file_system_calls(); }

void install_faulty_calls(StepFault fault) {
    step_fault = std::move(fault);
    step_calls.clear();
    // Positional initialisation, so the lambdas must follow FileSystemCalls' member order. A fault
    // makes write fail with ENOSPC, fsync with EIO and every other call with EACCES.
    platform::file_system_calls() = {
        [](const char* path, int flags, mode_t mode) { return strike("open", EACCES) ? -1 : real_calls().open(path, flags, mode); },
        [](int fd, const void* data, size_t size) -> ssize_t {
            return strike("write", ENOSPC) ? -1 : real_calls().write(fd, data, size);
        },
        [](int fd) { return strike("fsync", EIO) ? -1 : real_calls().fsync(fd); },
        [](const char* from, const char* to) { return strike("rename", EACCES) ? -1 : real_calls().rename(from, to); },
        [](const char* from, const char* to) {
            return strike("rename_noreplace", EACCES) ? -1 : real_calls().rename_noreplace(from, to);
        },
        [](const char* from, const char* to) {
            return strike("rename_exchange", EACCES) ? -1 : real_calls().rename_exchange(from, to);
        },
        [](const char* path) { return strike("unlink", EACCES) ? -1 : real_calls().unlink(path); },
        [](const char* from, const char* to) { return strike("link", EACCES) ? -1 : real_calls().link(from, to); },
        [](const char* path, mode_t mode) { return strike("mkdir", EACCES) ? -1 : real_calls().mkdir(path, mode); },
        [](const char* path) { return strike("rmdir", EACCES) ? -1 : real_calls().rmdir(path); },
        [](const char* target, const char* path) { return strike("symlink", EACCES) ? -1 : real_calls().symlink(target, path); },
        [](const char* path, mode_t mode) { return strike("chmod", EACCES) ? -1 : real_calls().chmod(path, mode); },
        [](int fd, mode_t mode) { return strike("fchmod", EACCES) ? -1 : real_calls().fchmod(fd, mode); },
        [](const char* path) -> DIR* { return strike("opendir", EACCES) ? nullptr : real_calls().opendir(path); }};
}

// At least how often the apply step makes each file-system call when nothing fails; the fault table
// below has one case for each occurrence, killed and failing, and a case past the step's last call of
// its kind is skipped. ReferenceCounts says when a bound is too low.
const std::map<std::string, int> kStepCalls = {{"chmod", 2},   {"fchmod", 6}, {"fsync", 12}, {"link", 2},
                                               {"mkdir", 4},   {"open", 20},  {"opendir", 6}, {"rename", 5},
                                               {"rename_noreplace", 2}, {"rmdir", 4}, {"symlink", 1},
                                               {"unlink", 8},  {"write", 8}};

// The exit status of a faulty child whose step never reached the fault.
constexpr int kNotReached = 3;

// Builds one case per call, per occurrence up to its bound, and per kind: killed, then failed. The
// bounds in the table add up to 80 occurrences, so there are 160 cases. rename_exchange has no
// entry, so no case faults it.
std::vector<StepFault> step_faults() {
    std::vector<StepFault> faults;
    for (const auto& [call, count] : kStepCalls)
        for (int n = 1; n <= count; ++n)
            for (const bool kill : {true, false}) faults.push_back({call, n, kill});
    return faults;
}

// Test names take the form call_occurrence_killed or call_occurrence_failed, for example
// open_3_killed.
std::string step_fault_name(const ::testing::TestParamInfo<StepFault>& info) {
    return info.param.call + "_" + std::to_string(info.param.occurrence) + (info.param.kill ? "_killed" : "_failed");
}

// The constructor's script appends its own byte count, taken with wc -c on $0, to a relative
// started.marker. marker() only sees those lines if the step starts the program with app_dir as
// its working directory.
class ApplyUpdateStepFault : public ApplyUpdateStep, public ::testing::WithParamInterface<StepFault> {
protected:
    // The programs are a script that does what the stand-in does when started: the step treats any
    // executable alike, and every row copies, packs, writes and starts both. The stand-in, megabytes
    // long under the sanitizers, made that most of a row's time.
    ApplyUpdateStepFault() : ApplyUpdateStep("#!/bin/sh\nprintf 'size %s\\n' \"$(wc -c < \"$0\")\" >> started.marker\n") {}
    // A process that has ended: the step finds the program gone at once.
    int ended_process() {
        // Waits until /bin/true has ended, so the step is given the id of a process that is
        // already gone.
        auto ended = platform::spawn_process({.program = "/bin/true"});
        EXPECT_TRUE(ends_within(*ended, "/bin/true to end", 10s));
        return ended->pid();
    }
    // Has an explicit "app/" directory entry, so the unpacking also exercises the mkdir path.
    std::string archive() const { return test::make_zip({{"app/", ""}, {"app/harborlite", new_program}}); }
};

// The default fault names no call, so nothing fails and every call is only counted. The real calls
// are restored before the assertions, because a failing ASSERT returns early. Every call made must
// appear in the table, and its count must not exceed that call's bound.
TEST_F(ApplyUpdateStepFault, ReferenceCounts) {
    install_faulty_calls({});
    EXPECT_EQ(apply_update(options(ended_process(), archive())), 0);
    platform::file_system_calls() = real_calls();
    for (const auto& [call, count] : step_calls) {
        ASSERT_TRUE(kStepCalls.contains(call)) << call;
        EXPECT_LE(count, kStepCalls.at(call)) << call;
    }
    EXPECT_TRUE(eventually("the started program's marker", 30s, [&] { return !marker().empty(); }));
}

// The apply step killed, or one call failing, at one occurrence of one file-system call. After the next
// start the executable is wholly the old or the new program with its mode, nothing of the attempt is
// left beside it or in the updates folder, and the status says which program is in place: installed
// beside the new one, failed or interrupted beside the old. When the step was not killed, the program
// in place was started.
TEST_P(ApplyUpdateStepFault, LeavesOneProgramAndAStatusThatSaysWhich) {
    // Begins from the status an earlier stage writes before replacement, so a killed step leaves
    // the next start's tidy-up to interpret that status.
    const StepFault fault = GetParam();
    write_update_status(status_path, true, kUpdateWaitingForReplacement, "0.5.0");
    const ApplyUpdateOptions applying = options(ended_process(), archive());
    // A failing call runs here; only a kill needs a child of its own, since it ends the process.
    const auto apply = [&] {
        // Real calls are restored before returning, so the test's own file reads are never
        // faulted. If the call was made fewer times than the chosen occurrence, kNotReached is
        // returned whatever the step's result.
        install_faulty_calls(fault);
        const int status = apply_update(applying);
        platform::file_system_calls() = real_calls();
        return step_calls[fault.call] < fault.occurrence ? kNotReached : status;
    };
    bool killed = false;
    if (fault.kill) {
        // The child runs the step and leaves through _exit with its result, so the child's copy of
        // the test framework never tears down. A SIGKILL at the fault ends only the child.
        const pid_t child = ::fork();
        if (child == 0) ::_exit(apply());
        int wait_status = 0;
        ::waitpid(child, &wait_status, 0);
        // A normal exit with kNotReached means the step made fewer calls of this kind than the
        // occurrence. Any other normal exit would mean the kill never happened.
        if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == kNotReached) {
            GTEST_SKIP() << "the step makes fewer calls of this kind";
        }
        killed = WIFSIGNALED(wait_status);
        EXPECT_TRUE(killed) << wait_status;
    } else if (apply() == kNotReached) {
        GTEST_SKIP() << "the step makes fewer calls of this kind";
    }
    // Only a step that was not killed starts a program. The marker's last line must match the size
    // of the file now at the target.
    if (!killed) {
        const std::string in_place = started_line(test::read_file(target));
        EXPECT_TRUE(eventually("the marker of the program in place", 30s, [&] { return marker().ends_with(in_place); }));
    }
    // The next start.
    UpdateSettings next;
    // Stands for the next start of the program: tidying with the same target and paths is what
    // must settle a killed or failed attempt.
    next.executable = target;
    const AppPaths updates{.data_dir = dir.path(), .updates_dir = updates_dir, .update_status_path = status_path};
    tidy_update_leftovers(updates, next);
    const std::string now = test::read_file(target);
    // The target must be exactly one of the two programs, never a mix or a truncated file, and
    // must keep mode 0755 either way.
    ASSERT_TRUE(now == old_program || now == new_program);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    for (const std::string& entry : names(app_dir)) EXPECT_TRUE(entry == "harborlite" || entry == "started.marker") << entry;
    EXPECT_EQ(names(updates_dir), std::vector<std::string>{"install-status.json"});
    const Json status = this->status();
    // A new program in place must come with a success status, either the normal message or the
    // interrupted-install one. The old program must come with a failure status.
    if (now == new_program) {
        EXPECT_EQ(status["ok"], true) << status.dump();
        EXPECT_TRUE(status["message"] == "Update installed and Harborlite restarted" ||
                    status["message"] == kUpdateInstalledInterrupted)
            << status.dump();
    } else {
        EXPECT_EQ(status["ok"], false) << status.dump();
    }
    EXPECT_EQ(status["version"], "0.5.0");
}

INSTANTIATE_TEST_SUITE_P(EveryCall, ApplyUpdateStepFault, ::testing::ValuesIn(step_faults()), step_fault_name);

TEST_F(ApplyUpdateStep, CommandLine) {
    const std::vector<const char*> window = {"harborlite"};
    // A command line without the apply-update flag yields nullopt, so normal startup carries on.
    // The same holds for an unrelated flag.
    EXPECT_EQ(run_apply_update_mode(1, window.data()), std::nullopt);
    const std::vector<const char*> other = {"harborlite", "--something"};
    EXPECT_EQ(run_apply_update_mode(2, other.data()), std::nullopt);

    ApplyUpdateOptions given{.process_id = 42, .source = "/u/p.zip", .target_exe = "/a/harborlite",
                             .status = "/u/install-status.json", .version = "0.5.0"};
    // The flags come in a fixed order, each followed by its value.
    std::vector<std::string> arguments = apply_update_arguments(given);
    EXPECT_EQ(arguments, (std::vector<std::string>{"--apply-update", "--process-id", "42", "--source", "/u/p.zip",
                                                   "--target-exe", "/a/harborlite", "--status",
                                                   "/u/install-status.json", "--version", "0.5.0"}));
    // Each incomplete or unknown form is refused before anything is waited for.
    for (std::size_t drop : {2u, 3u, 10u}) {
        // Dropping index 2 removes the process id value, index 3 the --source flag so its path is
        // left stray, and index 10 the version value. Each malformed line must return 2.
        std::vector<const char*> argv = {"harborlite"};
        for (std::size_t i = 0; i < arguments.size(); ++i)
            if (i != drop) argv.push_back(arguments[i].c_str());
        EXPECT_EQ(run_apply_update_mode(static_cast<int>(argv.size()), argv.data()), 2) << drop;
    }
    // A process id of 0 is refused with 2 as well.
    arguments[2] = "0";
    std::vector<const char*> argv = {"harborlite"};
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    EXPECT_EQ(run_apply_update_mode(static_cast<int>(argv.size()), argv.data()), 2);
}

// From the operation, as the window calls it, to the restarted program: the real apply step runs
// as its own process from the installed copy.
TEST_F(ApplyUpdateStep, EndToEndFromTheOperationToTheRestartedProgram) {
    test::UpdateService service;
    const std::string archive = test::make_zip({{"harborlite-0.5.0/harborlite", new_program}});
    service.reply(test::offer_reply(archive));
    service.route("/pkg/harborlite-0.5.0.zip", {.body = archive});
    auto program = stand_in_process("1");

    test::TempHome home;
    EngineSettings settings = test::update_test_settings(service);
    settings.update.executable = target;
    settings.update.process_id = program->pid();
    auto engine = test::open_test_engine(home, settings);

    std::promise<InvokeOutcome> outcome;
    std::promise<int> exit_status;
    const auto asked = std::chrono::steady_clock::now();
    // The first callback receives the operation's result. The second receives the exit code the
    // window is asked to exit with.
    invoke_harborlite(engine, "download_and_apply_update", Json::object(),
                      [&](InvokeOutcome result) { outcome.set_value(std::move(result)); },
                      [&](int code) { exit_status.set_value(code); });
    InvokeOutcome result = outcome.get_future().get();
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(*result.value, (Json{{"exitRequested", true},
                                   {"message", "更新包已经校验，Harborlite 将关闭并自动重启"},
                                   {"restartScheduled", true},
                                   {"started", true},
                                   {"version", "0.5.0"}}));
    Json verified = parse_json_text(test::read_file(engine->paths.update_status_path));
    // Before the exit, the status file already holds the verified-and-waiting message written
    // ahead of replacement.
    EXPECT_EQ(verified["message"], "更新包已验证，等待替换");
    EXPECT_EQ(exit_status.get_future().get(), 0);
    // At least 750 ms must pass between the request and the exit callback.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 750ms);

    ASSERT_TRUE(eventually("the started program's marker", 30s, [&] { return !marker().empty(); }));
    EXPECT_EQ(marker(), started_line(new_program));
    EXPECT_EQ(test::read_file(target), new_program);
    // The apply step, running as a separate process, later rewrites the status. It is polled until
    // the text contains "restarted".
    ASSERT_TRUE(eventually("the status to say restarted", 30s, [&] {
        return test::read_file(engine->paths.update_status_path).find("restarted") != std::string::npos;
    }));
    EXPECT_EQ(parse_json_text(test::read_file(engine->paths.update_status_path))["ok"], true);
    EXPECT_TRUE(ends_within(*program, "the stand-in program to end", 10s));
}

}  // namespace
}  // namespace hl
