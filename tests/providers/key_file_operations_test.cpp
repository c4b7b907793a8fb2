// The key file as operations meet it: unusable, missing while keys are protected with it, replaced by
// another key, and read once however many keys an operation handles.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "storage/app_db.h"
#include "storage/key_protection.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

class KeyFileOperationsTest : public CodexHomeTest {
protected:
    fs::path key_file() const { return home_.key_dir() / "master.key"; }
    Json save(const std::string& id, const std::string& key) {
        return call("save_provider", {{"provider", {{"id", id}, {"baseUrl", "https://" + id + ".test"}, {"apiKey", key}}}});
    }
    std::string stored_key(const std::string& id) {
        SQLite::Database db = open_app_db(engine().paths);
        SQLite::Statement query(db, "SELECT api_key FROM providers WHERE id = ?1");
        query.bind(1, id);
        return query.executeStep() ? query.getColumn(0).getString() : "<no row>";
    }
    Json key_check() {
        const Json diagnostics = call("get_startup_diagnostics");  // kept: a range-for over a temporary's member dangles
        for (const Json& check : diagnostics["checks"])
            if (check["id"] == "key-file") return check;
        return nullptr;
    }
};

TEST_F(KeyFileOperationsTest, AnUnusableKeyFileNeverStopsStartUpAndIsNamedWhereAKeyIsNeeded) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    const Case cases[] = {
        {"short", [](const fs::path& path) { write_file(path, "short"); }, "it holds 5 bytes, not a 32-byte key"},
        {"directory", [](const fs::path& path) { fs::create_directories(path); }, "it is not a regular file"},
        {"fifo", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "it is not a regular file"},
    };
    for (const Case& c : cases) {
        fs::remove_all(home_.key_dir());
        fs::create_directories(home_.key_dir());
        c.make(key_file());
        // A key saved in clear by another tool waits for a usable key file.
        {
            SQLite::Database db = open_app_db(engine().paths);
            db.exec("INSERT OR REPLACE INTO providers (id,provider_name,base_url,model,api_key,created_at,updated_at) "
                    "VALUES ('plain','plain','https://plain.test','m','sk-plain','t','t')");
        }
        ASSERT_NO_THROW(engine_ = open_test_engine(home_)) << c.what;
        EXPECT_EQ(stored_key("plain"), "sk-plain") << c.what;

        const std::string unusable = "the key file " + key_file().string() + " can't be used: " + c.reason;
        EXPECT_EQ(key_check(), (Json{{"id", "key-file"}, {"ok", false}, {"message", unusable}, {"severity", "warning"}})) << c.what;
        EXPECT_APP_ERROR(save("new", "sk-new"), "API key cannot be protected: " + unusable) << c.what;
        // What needs no key still works.
        EXPECT_EQ(call("list_saved_providers").size(), 1u) << c.what;
    }
}

TEST_F(KeyFileOperationsTest, AMissingKeyFileIsNotReplacedWhileKeysAreProtectedWithIt) {
    save("first", "sk-first");
    const std::string original_key = read_file(key_file());
    fs::remove(key_file());

    const std::string refusal = "the key file " + key_file().string() +
                                " is missing, but 1 saved API keys and 0 backups of auth.json are protected with it: "
                                "put the key file back, or delete those keys and backups before new ones are protected";
    EXPECT_APP_ERROR(save("second", "sk-second"), "API key cannot be protected: " + refusal);
    EXPECT_FALSE(fs::exists(key_file()));
    EXPECT_EQ(stored_key("second"), "<no row>");
    EXPECT_EQ(key_check(), (Json{{"id", "key-file"}, {"ok", false}, {"message", refusal}, {"severity", "warning"}}));
    // A switch snapshots auth.json under the key first, and is refused the same way.
    write_file(auth_path(), "{\"OPENAI_API_KEY\": \"sk-live\"}");
    EXPECT_APP_ERROR(call("switch_provider", {{"input", {{"id", "x"}, {"baseUrl", "https://x.test"}, {"apiKey", "sk-x"}}}}),
                     "API key cannot be protected: " + refusal);

    // The original file back, the first key opens again and new keys are sealed under the same key.
    write_file(key_file(), original_key);
    save("second", "sk-second");
    const Json switched = call("switch_provider", {{"input", {{"id", "first"}, {"baseUrl", "https://first.test"}}}});
    EXPECT_EQ(switched["activeProviderId"], "first");
    EXPECT_EQ(read_file(auth_path()), "{\n  \"OPENAI_API_KEY\": \"sk-first\"\n}\n");

    // With nothing protected any more, a lost key file is simply made anew.
    call("delete_saved_provider", {{"id", "second"}});
    {
        SQLite::Database db = open_app_db(engine().paths);
        db.exec("DELETE FROM providers");
    }
    fs::remove_all(backups_dir());
    fs::create_directories(backups_dir());
    fs::remove(key_file());
    EXPECT_EQ(save("third", "sk-third")["hasApiKey"], true);
    EXPECT_TRUE(fs::exists(key_file()));
}

TEST_F(KeyFileOperationsTest, AStoredKeyThatCannotBeOpenedIsListedAsUnusable) {
    save("sealed", "sk-sealed");
    save("keyless", "");
    write_file(key_file(), std::string(32, 'x'));  // another key in its place
    Json listed = call("list_saved_providers");
    ASSERT_EQ(listed.size(), 2u);
    for (const Json& record : listed) {
        if (record["id"] == "sealed") {
            EXPECT_EQ(record["apiKeyError"], "saved Provider API Key cannot be decrypted: it was protected with another "
                                             "key than the one in " + key_file().string() + ", or it is damaged");
            EXPECT_EQ(record["hasApiKey"], true);
        } else {
            EXPECT_FALSE(record.contains("apiKeyError")) << record;
        }
    }
}

// A key file from elsewhere (a ~/.config restored from another machine) opens none of the stored
// values: nothing new is sealed under it until the right one is back or those values are gone.
TEST_F(KeyFileOperationsTest, AKeyFileThatOpensNothingStoredSealsNothing) {
    save("sealed", "sk-sealed");
    const std::string original_key = read_file(key_file());
    write_file(key_file(), std::string(32, 'x'));
    EXPECT_APP_ERROR(save("new", "sk-new"),
                     "API key cannot be protected: the key file " + key_file().string() +
                         " opens none of the 1 protected values stored (saved API keys and backups of auth.json): put "
                         "back the key file they were protected with, or delete those keys and backups before new ones "
                         "are protected");
    EXPECT_EQ(stored_key("new"), "<no row>");

    write_file(key_file(), original_key);
    EXPECT_EQ(save("new", "sk-new")["hasApiKey"], true);
}

// Stored values under two keys (one written back by hand): either key opens one of them, so either
// seals; a third opens neither and is refused with both counted.
TEST_F(KeyFileOperationsTest, OneStoredValueThatOpensIsEnoughToSeal) {
    save("first", "sk-first");
    const std::string first_key = read_file(key_file());
    const std::string first_value = stored_key("first");
    call("delete_saved_provider", {{"id", "first"}});
    fs::remove(key_file());
    save("second", "sk-second");  // nothing stored: a new key file is made
    const std::string second_key = read_file(key_file());
    {
        SQLite::Database db = open_app_db(engine().paths);
        SQLite::Statement insert(db, "INSERT INTO providers (id,provider_name,base_url,model,api_key,created_at,updated_at) "
                                     "VALUES ('first','first','https://first.test','m',?1,'t','t')");
        insert.bind(1, first_value);
        insert.exec();
    }
    struct Case {
        std::string key;
        bool seals;
    };
    const Case cases[] = {{first_key, true}, {second_key, true}, {std::string(32, 'x'), false}};
    for (const Case& c : cases) {
        write_file(key_file(), c.key);
        if (c.seals) {
            EXPECT_EQ(save("new", "sk-new")["hasApiKey"], true);
            call("delete_saved_provider", {{"id", "new"}});
        } else {
            EXPECT_APP_ERROR(save("new", "sk-new"), "API key cannot be protected: the key file " + key_file().string() +
                                                        " opens none of the 2 protected values stored (saved API keys "
                                                        "and backups of auth.json): put back the key file they were "
                                                        "protected with, or delete those keys and backups before new "
                                                        "ones are protected");
        }
    }
}

// Only the exact lower-case prefix marks a protected value: a clear key that starts with "DPAPI:" is
// protected at the next start like any clear key, even without a key file yet.
TEST_F(KeyFileOperationsTest, AClearKeyThatLooksProtectedInAnotherCaseIsProtected) {
    {
        SQLite::Database db = open_app_db(engine().paths);
        db.exec("INSERT INTO providers (id,provider_name,base_url,model,api_key,created_at,updated_at) "
                "VALUES ('odd','odd','https://odd.test','m','DPAPI:v1:clear','t','t')");
    }
    fs::remove_all(home_.key_dir());
    engine_ = open_test_engine(home_);
    EXPECT_TRUE(stored_key("odd").starts_with("dpapi:v1:"));
    EXPECT_EQ(unprotect_provider_key(stored_key("odd")), "DPAPI:v1:clear");
}

// Opens of the key file seen through inotify while `operation` runs.
int key_file_opens(const fs::path& key_file, const std::function<void()>& operation) {
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watcher, 0);
    EXPECT_GE(::inotify_add_watch(watcher, key_file.c_str(), IN_OPEN), 0);
    operation();
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(watcher, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->mask & IN_OPEN) ++opens;
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watcher);
    return opens;
}

TEST_F(KeyFileOperationsTest, TheKeyFileIsReadOncePerOperation) {
    constexpr int kProviders = 60;
    {
        KeyFileScope scope(engine().paths);
        SQLite::Database db = open_app_db(engine().paths);
        for (int i = 0; i < kProviders; ++i) {
            SQLite::Statement insert(db, "INSERT INTO providers (id,provider_name,base_url,model,api_key,created_at,updated_at) "
                                         "VALUES (?1,?1,'https://p.test','m',?2,'t','t')");
            insert.bind(1, "p" + std::to_string(i));
            insert.bind(2, protect_provider_key("sk-" + std::to_string(i)));
            insert.exec();
        }
    }
    EXPECT_EQ(key_file_opens(key_file(), [&] { EXPECT_EQ(call("list_saved_providers").size(), std::size_t{kProviders}); }), 1);
    EXPECT_EQ(key_file_opens(key_file(), [&] { call("export_providers", {{"includeSecrets", true}}); }), 1);
}

}  // namespace
}  // namespace hl::test
