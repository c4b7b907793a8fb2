#include <sys/stat.h>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "support/invoke_tool.h"
#include "support/test_paths.h"
#include "support/temp_home.h"
#include "support/test_files.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(InvokeTool, UnknownCommandIsRefusedAndDataAppearsWhereExpected) {
    test::TempHome home;
    const auto result = test::run_invoke_tool("no_such_op");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "unsupported command: no_such_op\n");
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(fs::is_regular_file(home.data_dir() / "zereze.db"));
    EXPECT_EQ(mode_of(home.data_dir() / "backups"), 0700u);
    EXPECT_TRUE(fs::is_directory(home.data_dir() / "updates"));
}

// Entries of a "runtime" directory beside the executable that the data directory lacks are carried
// over at start-up; what the data directory already has, and links, are left alone.
TEST(InvokeTool, StartUpCarriesOverTheLegacyRuntimeDirectory) {
    test::TempHome home;
    const fs::path bin = home.root() / "bin";
    const fs::path runtime = bin / "runtime";
    fs::create_directories(runtime / "sub");
    fs::copy_file(test::build_dir() / "harborlite-invoke", bin / "harborlite-invoke");
    test::write_file(runtime / "state.json", "{\"legacy\": true}");
    test::write_file(runtime / "sub" / "a.txt", "a");
    test::write_file(runtime / "sub" / "b.txt", "b");
    fs::create_symlink(home.root() / "home", runtime / "sub" / "link");
    fs::create_symlink(home.root() / "home", runtime / "top-link");
    fs::create_directories(home.data_dir());
    test::write_file(home.data_dir() / "state.json", "{}");

    const auto result = test::run_invoke_tool("no_such_op", "", (bin / "harborlite-invoke").string());
    EXPECT_EQ(result.err, "unsupported command: no_such_op\n");
    EXPECT_EQ(test::read_file(home.data_dir() / "state.json"), "{}");
    EXPECT_TRUE(fs::is_regular_file(home.data_dir() / "sub" / "a.txt"));
    EXPECT_TRUE(fs::is_regular_file(home.data_dir() / "sub" / "b.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.data_dir() / "sub" / "link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.data_dir() / "top-link")));
    EXPECT_TRUE(fs::is_regular_file(runtime / "sub" / "a.txt"));  // the source stays as it was
}

TEST(InvokeTool, StartUpFailureEndsWithStatus101) {
    test::TempHome home;
    // The data directory can't be created under a regular file.
    fs::create_directories(home.root() / "data");
    fs::remove_all(home.root() / "data");
    test::write_file(home.root() / "data", "not a directory");
    const auto result = test::run_invoke_tool("list_backups");
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.err.rfind("unable to initialize Harborlite: ", 0), 0u) << result.err;
}

// A result that can't be written as JSON fails the call like any other error, not the tool.
TEST(InvokeTool, AResultThatIsNotUtf8IsAnError) {
    test::TempHome home;
    ASSERT_EQ(test::run_invoke_tool("list_saved_providers").status, 0);
    SQLite::Database db((home.data_dir() / "zereze.db").string(), SQLite::OPEN_READWRITE);
    db.exec("INSERT INTO providers (id,provider_name,base_url,model,created_at,updated_at) "
            "VALUES ('x',CAST(X'636166E9' AS TEXT),'https://x.test','m','t','t')");
    const auto result = test::run_invoke_tool("list_saved_providers");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "string is not valid UTF-8\n");
    EXPECT_EQ(result.out, "");
}

TEST(InvokeTool, BadArgumentsJsonIsTheCallersError) {
    test::TempHome home;
    const auto result = test::run_invoke_tool("list_backups", "{not json");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("invalid ARGUMENTS_JSON"), std::string::npos);
}

// What a killed Quayline import or update left (copies of another tool's keys, a partial download, the
// apply step's copies beside the executable) is gone after the next start, and the status says the
// replacement was interrupted.
TEST(InvokeTool, StartUpRemovesWhatAKilledImportOrUpdateLeft) {
    test::TempHome home;
    const fs::path bin = home.root() / "bin";
    fs::create_directories(bin);
    fs::copy_file(test::build_dir() / "harborlite-invoke", bin / "harborlite-invoke");
    const fs::path updates = home.data_dir() / "updates";
    fs::create_directories(updates);
    test::write_file(home.data_dir() / ".tmpQ1w2E3.sqlite", "providers with clear keys");
    test::write_file(updates / ".harborlite-0.5.0.zip.0123456789abcdef0123456789abcdef.download", "half");
    test::write_file(bin / ".harborlite-invoke.1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b.tmp", "new program");
    test::write_file(bin / "harborlite-invoke.previous", "old program");
    test::write_file(updates / "install-status.json",
                     R"({"message": "更新包已验证，等待替换", "ok": true, "updatedAt": "x", "version": "0.5.0"})");

    EXPECT_EQ(test::run_invoke_tool("no_such_op", "", (bin / "harborlite-invoke").string()).status, 1);
    EXPECT_FALSE(fs::exists(home.data_dir() / ".tmpQ1w2E3.sqlite"));
    EXPECT_FALSE(fs::exists(updates / ".harborlite-0.5.0.zip.0123456789abcdef0123456789abcdef.download"));
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(bin)) beside.push_back(entry.path().filename());
    EXPECT_EQ(beside, std::vector<std::string>{"harborlite-invoke"});
    EXPECT_NE(test::read_file(updates / "install-status.json").find("\"ok\": false"), std::string::npos);
}

}  // namespace
}  // namespace hl
