// What a killed download or apply step leaves, tidied at the next start, and left alone while an apply
// step still runs.
#include "update/update_leftovers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "update/update_status.h"
#include "util/json_text.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

// A 32-character hex token, in the shape the tidy step treats as its own in download and staging
// names.
const std::string kHex = "0123456789abcdef0123456789abcdef";

class UpdateLeftovers : public ::testing::Test {
protected:
    UpdateLeftovers() {
        fs::create_directories(paths.updates_dir);
        fs::create_directories(executable.parent_path());
        // Tidying looks beside this executable for the temporary copies and the .previous file.
        settings.executable = executable;
    }

    // A download and an apply step killed midway.
    void leave_a_killed_update() {
        test::write_file(paths.updates_dir / (".harborlite-0.5.0.zip." + kHex + ".download"), "half a package");
        test::write_file(paths.updates_dir / ("staging-" + kHex) / "app" / "harborlite", "new program");
        test::write_file(paths.updates_dir / "harborlite-0.5.0.zip", "the package");
        // This name ends in .download but lacks the leading dot and the token, so the tidy step
        // must leave it.
        test::write_file(paths.updates_dir / "notes.download", "not ours");
        test::write_file(executable.parent_path() / ".harborlite.1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b.tmp", "new program");
        test::write_file(executable.parent_path() / ".harborlite.previous.1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b.tmp", "old");
        // The copy of the old program a rollback needs. It is removed when the executable exists
        // and moved back when the executable is missing.
        test::write_file(fs::path(executable.string() + ".previous"), "old program");
        // A status still waiting for replacement is what marks the step as interrupted.
        write_update_status(paths.update_status_path, true, kUpdateWaitingForReplacement, "0.5.0");
    }
    static std::vector<std::string> names(const fs::path& directory) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(directory)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }
    Json status() const { return parse_json_text(test::read_file(paths.update_status_path)); }

    test::TempDir dir;
    AppPaths paths = AppPaths::create(dir.path() / "data", dir.path() / "codex");
    fs::path executable = dir.path() / "app" / "harborlite";
    UpdateSettings settings;
};

TEST_F(UpdateLeftovers, AKilledUpdateIsTidiedAndRecordedAsInterrupted) {
    test::write_file(executable, "old program");
    leave_a_killed_update();
    tidy_update_leftovers(paths, settings);

    // The package of the interrupted step goes; what isn't ours stays.
    EXPECT_EQ(names(paths.updates_dir), (std::vector<std::string>{"install-status.json", "notes.download"}));
    // Both temporary files and the .previous copy are gone, leaving only the program itself.
    EXPECT_EQ(names(executable.parent_path()), std::vector<std::string>{"harborlite"});
    EXPECT_EQ(test::read_file(executable), "old program");
    EXPECT_EQ(status()["ok"], false);
    EXPECT_EQ(status()["message"], kUpdateInterrupted);
    EXPECT_EQ(status()["version"], "0.5.0");

    // An outcome the apply step recorded stays as it is.
    write_update_status(paths.update_status_path, true, "Update installed and Harborlite restarted", "0.5.0");
    tidy_update_leftovers(paths, settings);
    EXPECT_EQ(status()["message"], "Update installed and Harborlite restarted");
}

TEST_F(UpdateLeftovers, TheCopyARollbackNeedsIsPutBackWhenTheProgramIsMissing) {
    // No executable is written here, so the .previous copy holds the only old program.
    leave_a_killed_update();
    tidy_update_leftovers(paths, settings);
    EXPECT_EQ(names(executable.parent_path()), std::vector<std::string>{"harborlite"});
    EXPECT_EQ(test::read_file(executable), "old program");
}

TEST_F(UpdateLeftovers, NothingIsTouchedWhileAnApplyStepRuns) {
    test::write_file(executable, "old program");
    leave_a_killed_update();
    const std::vector<std::string> updates = names(paths.updates_dir);
    const std::vector<std::string> beside = names(executable.parent_path());
    // An exclusive lock on the updates directory stands for a running apply step. `held` keeps the
    // lock for the rest of the test, so tidying must find it taken and change nothing.
    const platform::FileDescriptor held = platform::open_directory(paths.updates_dir);
    ASSERT_TRUE(platform::try_lock_exclusive(held));

    tidy_update_leftovers(paths, settings);
    EXPECT_EQ(names(paths.updates_dir), updates);
    EXPECT_EQ(names(executable.parent_path()), beside);
    // The status keeps its waiting message too, untouched like the files.
    EXPECT_EQ(status()["message"], kUpdateWaitingForReplacement);
}

}  // namespace
}  // namespace hl
