// A program database found holding nothing at a start is a library lost: the diagnostics name the file
// and its copies until a provider is back, and the file is never replaced or removed.
#include <SQLiteCpp/Database.h>

#include <functional>

#include "lib/startup.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

class EmptyDatabaseTest : public CodexHomeTest {
protected:
    EmptyDatabaseTest() : CodexHomeTest(EngineUse::OnFirstUse) {}

    fs::path db() const { return home_.data_dir() / "zereze.db"; }
    // The diagnostics' check of an empty database, or null.
    Json empty_database_check() {
        const Json diagnostics = call("get_startup_diagnostics");
        for (const Json& check : diagnostics["checks"])
            if (check["id"] == "empty-database") return check;
        return nullptr;
    }
    void start() {
        engine_ = open_test_engine(home_);
        run_program_start(*engine_);
    }
};

TEST_F(EmptyDatabaseTest, ADatabaseFoundEmptyIsNamedWithItsCopiesUntilAProviderIsBack) {
    struct Case {
        const char* label;
        std::function<void()> lay_out;
        bool lost;
    };
    const Case cases[] = {
        {"no bytes", [&] { write_file(db(), ""); }, true},
        {"a database with no tables",
         [&] {
             SQLite::Database made(db().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
             made.exec("CREATE TABLE t (x); DROP TABLE t;");
         },
         true},
        {"no file: a first start", [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        engine_.reset();
        fs::remove_all(home_.data_dir());
        fs::create_directories(home_.data_dir());
        c.lay_out();
        write_file(backups_dir() / "database" / "zereze-20260101-000000-000001-before-provider-import.sqlite", "copy");
        const auto inode = fs::exists(db()) ? inode_of(db()) : 0;
        start();
        const Json check = empty_database_check();
        if (!c.lost) {
            EXPECT_EQ(check, nullptr);
            continue;
        }
        EXPECT_EQ(inode_of(db()), inode) << "the file is the one found";
        ASSERT_TRUE(check.is_object());
        EXPECT_EQ(check["severity"], "warning");
        const std::string message = check["message"].get<std::string>();
        EXPECT_THAT(message, testing::HasSubstr("the program database " + db().string() + " held nothing"));
        EXPECT_THAT(message, testing::HasSubstr((backups_dir() / "database").string() + " (1 there)"));

        // Said at every start while the library stays empty; gone once a provider is back.
        start();
        EXPECT_NE(empty_database_check(), nullptr);
        call("save_provider", {{"provider", {{"id", "w"}, {"providerName", "W"}, {"baseUrl", "https://w.test/v1"}}}});
        EXPECT_EQ(empty_database_check(), nullptr);
        start();
        call("delete_saved_provider", {{"id", "w"}});
        EXPECT_EQ(empty_database_check(), nullptr) << "the note went with the start that found the library back";
    }
}

}  // namespace
}  // namespace hl::test
