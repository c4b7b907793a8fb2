// The guard of Codex's config.toml and auth.json: outside the pair's writer, no way of writing,
// moving or removing either file of a Codex home gets through, however it is spelled; files of those
// names elsewhere stay free.
#include <gtest/gtest.h>

#include "backups/pair_write_order.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "platform/pair_file_guard.h"
#include "platform/posix_files.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace hl::test {
namespace {

// Builds a Codex home whose config.toml is a link into a dotfiles folder and whose auth.json is a
// plain file, plus an unrelated file, then registers the home. The report hook is swapped in by a
// member initializer, so every stray-write report made during a test lands in reports_.
class PairFileGuard : public testing::Test {
protected:
    PairFileGuard() {
        fs::create_directories(home_);
        fs::create_directories(dir_ / "dotfiles");
        write_file(dir_ / "dotfiles" / "config.toml", "model = \"m\"\n");
        // The link lets the tests check that the file at the link's far end is guarded as well as
        // the name inside the home.
        fs::create_symlink(dir_ / "dotfiles" / "config.toml", home_ / "config.toml");
        write_file(home_ / "auth.json", "{}\n");
        write_file(dir_ / "elsewhere", "x\n");
        platform::register_codex_home(home_);
    }
    // Puts back the hook that was set before this fixture, so no later report reaches this
    // fixture's reports_ after it is destroyed.
    ~PairFileGuard() override { platform::set_stray_pair_write_report(previous_); }

    TempDir dir_;
    const fs::path home_ = dir_ / "codex";
    std::vector<std::string> reports_;
    // Declared after reports_, and members initialize in declaration order, so the vector the hook
    // pushes into exists before the hook is installed.
    platform::StrayPairWriteReport previous_ =
        platform::set_stray_pair_write_report([this](const std::string& text) { reports_.push_back(text); });
};

TEST_F(PairFileGuard, RefusesEveryStrayChangeOfTheHomesPair) {
    ASSERT_TRUE(platform::pair_file_guard_built());
    const fs::path config = home_ / "config.toml";
    const fs::path auth = home_ / "auth.json";
    struct Stray {
        const char* label;
        std::function<void()> change;
    };
    // Each entry reaches the pair a different way: an atomic write, a JSON helper, a copy, a
    // removal, a rename, the link's resolved target, or names built at run time in a loop.
    const Stray strays[] = {
        {"an atomic write", [&] { write_file_atomic(auth, "{\"OPENAI_API_KEY\": \"sk\"}"); }},
        {"a JSON helper", [&] { write_json_atomic(auth, Json::object()); }},
        {"a copy", [&] { copy_file_atomic(dir_ / "elsewhere", auth); }},
        {"a removal", [&] { remove_file_if_exists(auth); }},
        {"a rename away", [&] { platform::rename_file(auth, dir_ / "moved"); }},
        {"a write of the link's far end", [&] { write_file_atomic(dir_ / "dotfiles" / "config.toml", "x"); }},
        {"a removal of the far end", [&] { remove_file_if_exists(platform::resolve_link_target(config)); }},
        {"a loop over the names", [&] {
             for (const char* name : {"config.toml", "auth.json"}) write_file_atomic(home_ / name, "");
         }},
    };
    for (const Stray& stray : strays) {
        // Cleared each round so that a report from an earlier entry can't satisfy the check below.
        reports_.clear();
        EXPECT_THROW(stray.change(), AppError) << stray.label;
        EXPECT_FALSE(reports_.empty()) << stray.label;
        EXPECT_EQ(read_file(auth), "{}\n") << stray.label;
        EXPECT_EQ(read_file(config), "model = \"m\"\n") << stray.label;
        EXPECT_TRUE(fs::is_symlink(config)) << stray.label;
    }
}

// Files named config.toml elsewhere, in a backup folder or a skill folder, are written and removed
// freely, and the pair's writer changes the pair itself without any report.
TEST_F(PairFileGuard, LetsThePairsWriterAndOtherFilesOfThoseNamesThrough) {
    write_file_atomic(dir_ / "backups" / "1" / "config.toml", "copy\n");
    write_file_atomic(home_ / "skills" / "s" / "config.toml", "skill\n");
    remove_file_if_exists(dir_ / "backups" / "1" / "config.toml");
    // The second pair gives config.toml new text and auth.json nullopt; the checks below show the
    // new text reached the link's far end and auth.json is gone.
    write_codex_pair(home_, {"model = \"m\"\n", "{}\n"}, {"model = \"n\"\n", std::nullopt});
    EXPECT_TRUE(reports_.empty()) << reports_.front();
    EXPECT_EQ(read_file(dir_ / "dotfiles" / "config.toml"), "model = \"n\"\n");
    EXPECT_FALSE(fs::exists(home_ / "auth.json"));
}

}  // namespace
}  // namespace hl::test
