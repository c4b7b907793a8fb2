// A change of a file another program also writes: at whichever rename that program's write lands, it
// is what the file holds afterwards, and nothing of the change is left beside it.
#include <gtest/gtest.h>

#include "platform/compared_change.h"
#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace hl::test {
namespace {

using Contents = std::vector<std::optional<std::string>>;

struct Change {
    const char* label;
    std::optional<std::string> start;  // what the file holds when the change begins
    std::optional<std::string> bytes;  // the new content, or a removal
};

const Change kChanges[] = {
    {"replace", "old\n", "new\n"},
    {"create", std::nullopt, "new\n"},
    {"remove", "old\n", std::nullopt},
};

bool is_rename(const std::string& call) { return call.starts_with("rename"); }

std::optional<std::string> file_at(const fs::path& path) {
    if (!fs::exists(path)) return std::nullopt;
    return read_file(path);
}

// The change under the faulty table; `other` runs before the `at`-th rename the change makes.
ComparedChange change_with(const fs::path& file, const Change& change, bool exchange, int at, const std::function<void(int)>& other) {
    FaultySystemCalls calls(exchange ? Injection{} : Injection{"rename_exchange", 1, EINVAL, true});
    int renames = 0;
    fault_detail::before_each_call = [&](const std::string& call, int) {
        if (is_rename(call) && ++renames >= at) other(renames - at);
    };
    return change_file_if_ours(file, change.bytes, {change.start});
}

TEST(ChangeFileIfOurs, AnotherProgramsWriteAtAnyRenameStays) {
    for (const bool exchange : {true, false}) {
        for (const Change& change : kChanges) {
            const std::string label = std::string(change.label) + (exchange ? "" : " without exchange");
            int renames = 0;
            {
                TempDir dir;
                if (change.start) write_file(dir / "config.toml", *change.start);
                EXPECT_EQ(change_with(dir / "config.toml", change, exchange, 1000, [](int) {}), ComparedChange::Made) << label;
                EXPECT_EQ(file_at(dir / "config.toml"), change.bytes) << label;
                EXPECT_EQ(dir.entries(), std::vector<std::string>(change.bytes ? 1 : 0, "config.toml")) << label;
                for (const auto& [call, count] : faulty_call_counts())
                    if (is_rename(call)) renames += count;
            }
            ASSERT_GT(renames, 0) << label;
            for (int at = 1; at <= renames; ++at) {
                TempDir dir;
                const fs::path file = dir / "config.toml";
                if (change.start) write_file(file, *change.start);
                const ComparedChange result = change_with(file, change, exchange, at, [&](int later) {
                    if (later == 0) write_file(file, "theirs\n");
                });
                const std::string where = label + " at rename " + std::to_string(at);
                EXPECT_EQ(result, ComparedChange::OtherWrite) << where;
                EXPECT_EQ(file_at(file), "theirs\n") << where;
                EXPECT_EQ(dir.entries(), std::vector<std::string>{"config.toml"}) << where;
            }
        }
    }
}

// Written once more while its first write is being swapped back: the last write is the one that stays.
TEST(ChangeFileIfOurs, TheLastOfManyWritesStays) {
    TempDir dir;
    const fs::path file = dir / "auth.json";
    write_file(file, "old\n");
    const ComparedChange result = change_with(file, kChanges[0], true, 1, [&](int later) {
        if (later <= 1) write_file(file, later == 0 ? "first\n" : "second\n");
    });
    EXPECT_EQ(result, ComparedChange::OtherWrite);
    EXPECT_EQ(read_file(file), "second\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"auth.json"});
}

// Its write can't be swapped back (a disk error): it is kept under a name no sweep of temporary files
// takes, and the failure names it.
TEST(ChangeFileIfOurs, AWriteThatCantBePutBackIsKeptAndNamed) {
    TempDir dir;
    const fs::path file = dir / "auth.json";
    write_file(file, "old\n");
    std::string error;
    {
        FaultySystemCalls calls({"rename_exchange", 2, EACCES});
        fault_detail::before_each_call = [&](const std::string& call, int n) {
            if (call == "rename_exchange" && n == 1) write_file(file, "theirs\n");
        };
        try {
            static_cast<void>(change_file_if_ours(file, "new\n", {"old\n"}));
        } catch (const AppError& failure) {
            error = failure.text();
        }
    }
    const std::string marker = "is kept as ";
    ASSERT_NE(error.find(marker), std::string::npos) << error;
    const fs::path kept = error.substr(error.find(marker) + marker.size(), error.find(": ", error.find(marker)) - error.find(marker) - marker.size());
    EXPECT_TRUE(kept.filename().string().starts_with("auth.json.kept-")) << error;
    EXPECT_EQ(read_file(kept), "theirs\n");
}

// A file that holds one of several contents the writer owns is changed; the others go nowhere.
TEST(ChangeFileIfOurs, AnyOfItsOwnContentsIsReplaced) {
    TempDir dir;
    write_file(dir / "config.toml", "written\n");
    EXPECT_EQ(change_file_if_ours(dir / "config.toml", "old\n", Contents{"old\n", "written\n"}), ComparedChange::Made);
    EXPECT_EQ(read_file(dir / "config.toml"), "old\n");
    EXPECT_EQ(change_file_if_ours(dir / "config.toml", std::nullopt, Contents{std::nullopt}), ComparedChange::OtherWrite);
    EXPECT_EQ(read_file(dir / "config.toml"), "old\n");
}

}  // namespace
}  // namespace hl::test
