// The Quayline imports against the states a user's database is found in: the tool writing to it, a
// crash of the tool mid-transaction, rows that are not text, a file that is no database. Each gives the
// committed rows or a clear error, and nothing written to the program or to the tool's file.
#include <chrono>
#include <functional>
#include <memory>

#include "imports/quayline_source.h"
#include "quayline_fixture.h"

namespace hl::test {
namespace {

using testing::HasSubstr;
using testing::Not;

const std::string kCommitted = std::string(kQuaylineSchema) +
                               "INSERT INTO providers VALUES ('kept', 'codex', 'Kept', '{\"base_url\":\"https://k.test\"}');";

// The tool's connection in the middle of a transaction of uncommitted providers.
std::unique_ptr<SQLite::Database> open_writer(const fs::path& path, const char* begin, int rows,
                                              const char* setup = "") {
    auto writer = std::make_unique<SQLite::Database>(path.string(), SQLite::OPEN_READWRITE);
    writer->exec(setup);
    writer->exec(begin);
    SQLite::Statement insert(*writer, "INSERT INTO providers VALUES (?1, 'codex', 'Uncommitted', ?2)");
    for (int i = 0; i < rows; ++i) {
        insert.reset();
        insert.bind(1, "u" + std::to_string(i));
        insert.bind(2, "{\"base_url\":\"https://u.test\",\"model\":\"" + std::string(200, 'm') + "\"}");
        insert.exec();
    }
    return writer;
}

class QuaylineConsistencyTest : public QuaylineTest {};

TEST_F(QuaylineConsistencyTest, AWriterOfTheToolIsWaitedForAndNeverReadHalfWay) {
    struct Case {
        const char* name;
        bool wal;
        std::function<std::unique_ptr<SQLite::Database>(const fs::path&)> writer;
        Json expected;  // the providers count, or the error
    };
    const Case cases[] = {
        {"journal, transaction not yet written out", false,
         [](const fs::path& p) { return open_writer(p, "BEGIN IMMEDIATE", 5); }, 1},
        {"journal, exclusive lock", false, [](const fs::path& p) { return open_writer(p, "BEGIN EXCLUSIVE", 5); },
         "database is locked"},
        {"journal, transaction spilled into the file", false,
         [](const fs::path& p) { return open_writer(p, "BEGIN", 2000, "PRAGMA cache_size=2"); }, "database is locked"},
        {"WAL, transaction in progress", true, [](const fs::path& p) { return open_writer(p, "BEGIN IMMEDIATE", 2000); },
         1},
        {"WAL, exclusive locking mode", true,
         [](const fs::path& p) { return open_writer(p, "BEGIN IMMEDIATE", 5, "PRAGMA locking_mode=EXCLUSIVE"); },
         "database is locked"},
    };
    for (const Case& c : cases) {
        const fs::path path = root_ / (std::string(c.name).substr(0, 4) + std::to_string(&c - cases) + ".db");
        make_quayline_database(path, kCommitted, c.wal);
        const std::string rows = program_rows();
        const auto writer = c.writer(path);
        if (c.expected.is_number()) {
            EXPECT_EQ(providers_read(call("import_quayline_database", {{"dbPath", path.string()}})), c.expected) << c.name;
            EXPECT_EQ(providers_read(call("import_quayline_codex_providers", {{"dbPath", path.string()}}), "imported"),
                      c.expected)
                << c.name;
            EXPECT_THAT(program_rows(), Not(HasSubstr("Uncommitted"))) << c.name;
        } else {
            EXPECT_APP_ERROR(call("import_quayline_database", {{"dbPath", path.string()}}),
                             c.expected.get<std::string>())
                << c.name;
            EXPECT_EQ(program_rows(), rows) << c.name;
        }
        // The tool goes on as if nobody had looked.
        writer->exec("COMMIT");
        EXPECT_EQ(writer->execAndGet("SELECT count(*) FROM providers WHERE name = 'Uncommitted'").getInt() > 0, true)
            << c.name;
    }
}

TEST_F(QuaylineConsistencyTest, AJournalLeftByACrashIsHonoured) {
    // The files as the tool's crash left them: a transaction written partly into the database, and the
    // journal that undoes it, with no process holding a lock.
    make_quayline_database(source(), kCommitted);
    const fs::path crashed = root_ / "crashed" / "quayline.db";
    fs::create_directories(crashed.parent_path());
    {
        const auto writer = open_writer(source(), "BEGIN", 2000, "PRAGMA cache_size=2");
        fs::copy_file(source(), crashed);
        fs::copy_file(source().string() + "-journal", crashed.string() + "-journal");
        writer->exec("ROLLBACK");
    }
    const std::string database = sha256_file_hex(crashed);
    const std::string journal = sha256_file_hex(crashed.string() + "-journal");
    const std::string rows = program_rows();

    for (const char* operation : {"import_quayline_database", "import_quayline_codex_providers"}) {
        EXPECT_APP_ERROR(call(operation, {{"dbPath", crashed.string()}}), std::string(kQuaylineUnfinishedWrite))
            << operation;
    }
    EXPECT_EQ(program_rows(), rows);
    EXPECT_EQ(sha256_file_hex(crashed), database);
    EXPECT_EQ(sha256_file_hex(crashed.string() + "-journal"), journal);

    // Once the tool has recovered its file, the committed rows come in.
    EXPECT_EQ(SQLite::Database(crashed.string(), SQLite::OPEN_READWRITE).execAndGet("SELECT count(*) FROM providers").getInt(), 1);
    EXPECT_EQ(call("import_quayline_database", {{"dbPath", crashed.string()}})["providers"], 1);
}

TEST_F(QuaylineConsistencyTest, RowsThatAreNotUtf8RefuseTheImportAndWriteNothing) {
    const std::string bad = "CAST(X'57C36F726BFF' AS TEXT)";  // "W\xC3ork\xFF"
    struct Case {
        std::string rows;
        std::string error;
    };
    const Case cases[] = {
        {"INSERT INTO providers VALUES ('p', 'codex', " + bad + ", '{\"base_url\":\"https://p.test\"}');",
         "Invalid UTF-8 text at index: 1, name: name"},
        {"INSERT INTO providers VALUES (" + bad + ", 'codex', 'P', '{\"base_url\":\"https://p.test\"}');",
         "Invalid UTF-8 text at index: 0, name: id"},
        {"INSERT INTO providers VALUES ('p', 'codex', 'P', '{\"base_url\":\"https://p.test\",\"api_key\":\"' || " + bad +
             " || '\"}');",
         "Invalid UTF-8 text at index: 2, name: settings_config"},
        {"INSERT INTO mcp_servers VALUES ('1', " + bad + ", 'x = 1', 1);", "Invalid UTF-8 text at index: 1, name: name"},
        {"INSERT INTO skills VALUES ('s', 'a/b', 'o', 'r', " + bad + ", NULL);",
         "Invalid UTF-8 text at index: 3, name: repo_branch"},
    };
    make_quayline_database(source(), kCommitted);
    call("import_quayline_database", {{"dbPath", source().string()}});
    const std::string rows = program_rows();
    for (const Case& c : cases) {
        const fs::path path = root_ / ("bad" + std::to_string(&c - cases) + ".db");
        make_quayline_database(path, std::string(kQuaylineSchema) + c.rows);
        EXPECT_APP_ERROR(call("import_quayline_database", {{"dbPath", path.string()}, {"configDir", codex_home_.string()}}),
                         c.error)
            << c.rows;
        EXPECT_EQ(program_rows(), rows) << c.rows;
    }
    EXPECT_APP_ERROR(call("import_quayline_codex_providers", {{"bytes", upload(root_ / "bad0.db")}}),
                     "Invalid UTF-8 text at index: 1, name: name");
    EXPECT_EQ(program_rows(), rows);
    // The views that list what the imports write still load.
    EXPECT_EQ(call("list_saved_providers").size(), 1u);
    call("get_skills_mcp_state", {{"configDir", codex_home_.string()}});
}

TEST_F(QuaylineConsistencyTest, ANamedFileIsCheckedBeforeAnythingIsCopied) {
    // Larger than the bound: refused on its size, without being read.
    const fs::path large = root_ / "large.db";
    make_quayline_database(large, kCommitted);
    fs::resize_file(large, kQuaylineUploadLimit + 1);
    EXPECT_APP_ERROR(call("import_quayline_database", {{"dbPath", large.string()}}), "Quayline database exceeds 20 MiB");
    // Exactly the bound with a header of another kind of file.
    const fs::path other = root_ / "other.db";
    write_file(other, "PK\x03\x04" + std::string(60, 'x'));
    fs::resize_file(other, kQuaylineUploadLimit);
    EXPECT_APP_ERROR(call("import_quayline_database", {{"dbPath", other.string()}}), "file is not a database");
    // An empty file is an empty database, as an empty upload is: no Quayline's, and said so.
    write_file(root_ / "empty.db", "");
    EXPECT_APP_ERROR(call("import_quayline_database", {{"dbPath", (root_ / "empty.db").string()}}),
                     ::testing::StartsWith("not a Quayline database"));
}

TEST_F(QuaylineConsistencyTest, CopiesThatEarlierVersionsLeftAreRemoved) {
    const fs::path data = engine().paths.data_dir;
    for (const char* name : {".tmpAb3xYz.sqlite", ".tmpAb3xYz.sqlite-journal", ".tmp000000.sqlite-wal"})
        write_file(data / name, "providers with clear keys");
    write_file(data / ".tmpnotours.sqlite", "kept");
    EXPECT_APP_ERROR(call("import_quayline_database", {{"dbPath", (root_ / "missing.db").string()}}),
                     "Quayline database not found");
    EXPECT_EQ(leftover_copies(), std::vector<std::string>{".tmpnotours.sqlite"});
}

}  // namespace
}  // namespace hl::test
