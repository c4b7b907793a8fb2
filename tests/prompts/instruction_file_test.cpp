// The instruction file: enabling, disabling, finding and remembering it, and the config.toml edits.

#include <sys/stat.h>

#include <map>

#include "prompts/instruction_file.h"
#include "prompts/prompt_fixture.h"
#include "support/faulty_system_calls.h"

namespace hl::test {
namespace {

// save() stores a prompt titled by its id with an empty filename. key_line() is the root line
// enable_saved_prompt writes, with the absolute path quoted.
class InstructionFileTest : public PromptFixture {
protected:
    void save(const std::string& id, const std::string& content) {
        call("save_prompt", {{"id", id}, {"title", id}, {"filename", ""}, {"content", content}});
    }
    std::string key_line(const fs::path& file) const { return "model_instructions_file = \"" + file.string() + "\""; }
};

// The credential rule may change a table as the instruction file is turned on or off: the answer says so.
TEST_F(InstructionFileTest, WhatTheCredentialRuleChangedIsSaid) {
    // Both providers require OpenAI auth and auth.json holds a key. Enabling a prompt switches
    // provider b's flag to false and names that table in credentialNotes. The disable that follows
    // carries no credentialNotes field at all.
    write_file(config_path(),
               "model = \"m\"\nmodel_provider = \"a\"\n"
               "[model_providers.a]\nname = \"A\"\nbase_url = \"https://a.test/v1\"\nrequires_openai_auth = true\n"
               "[model_providers.b]\nname = \"B\"\nbase_url = \"https://b.test/v1\"\nrequires_openai_auth = true\n");
    write_file(codex_home_ / "auth.json", "{\"OPENAI_API_KEY\": \"sk-a\"}");
    save("p", "Be brief.");
    const Json enabled = call("enable_saved_prompt", {{"id", "p"}});
    ASSERT_NE(read_file(config_path()).find("b.test/v1\"\nrequires_openai_auth = false"), std::string::npos);
    EXPECT_NE(enabled.value("credentialNotes", Json()).dump().find("model_providers.b"), std::string::npos) << enabled.dump();
    EXPECT_FALSE(call("disable_instruction", {{"deleteFile", false}}).contains("credentialNotes"));
}

// The saved prompt goes to external-prompt.md and a template's online.md is left alone. A
// config.toml that did not exist becomes exactly the key line, one backup is taken, and
// read_model_instructions_file resolves the key back to the file.
TEST_F(InstructionFileTest, EnableSavedPromptWritesTheFileAndPointsTheKeyAtIt) {
    save("p", "Be brief.");
    write_file(codex_home_ / "online.md", "old template");
    Json state = call("enable_saved_prompt", {{"id", "p"}});
    EXPECT_EQ(read_file(codex_home_ / "external-prompt.md"), "Be brief.");
    EXPECT_EQ(read_file(codex_home_ / "online.md"), "old template");
    EXPECT_EQ(read_file(config_path()), key_line(codex_home_ / "external-prompt.md") + "\n");
    EXPECT_EQ(state["instructionEnabled"], true);
    EXPECT_EQ(state["instructionFile"], (codex_home_ / "external-prompt.md").string());
    EXPECT_EQ(backup_count(), 1u);
    EXPECT_EQ(read_model_instructions_file(codex_home_), codex_home_ / "external-prompt.md");
}

// The page marks the prompt in force and tells, before a delete, that the file stays in force.
TEST_F(InstructionFileTest, TheListMarksThePromptInForceAndADeleteLeavesTheFileInForce) {
    save("p", "Be brief.");
    save("q", "Be thorough.");
    // "active" tracks the file's content, not just the key: once external-prompt.md is edited by
    // hand, no prompt is active although config.toml still points at it.
    const auto active_ids = [&] {
        std::vector<std::string> ids;
        for (const Json& prompt : call("list_saved_prompts", {{"configDir", codex_home_.string()}}))
            if (prompt["active"] == true) ids.push_back(prompt["id"]);
        return ids;
    };
    EXPECT_THAT(active_ids(), ::testing::IsEmpty());
    call("enable_saved_prompt", {{"id", "q"}});
    EXPECT_THAT(active_ids(), ::testing::ElementsAre("q"));
    write_file(codex_home_ / "external-prompt.md", "edited by hand");
    EXPECT_THAT(active_ids(), ::testing::IsEmpty());

    // Deleting the saved prompt in force changes neither the instruction file nor config.toml,
    // byte for byte.
    call("enable_saved_prompt", {{"id", "p"}});
    const std::string config = read_file(config_path());
    call("delete_saved_prompt", {{"id", "p"}});
    EXPECT_EQ(read_file(codex_home_ / "external-prompt.md"), "Be brief.");
    EXPECT_EQ(read_file(config_path()), config);
}

TEST_F(InstructionFileTest, TheKeyGoesAmongTheRootKeysWhateverTheFileHolds) {
    const std::string line = key_line(codex_home_ / "external-prompt.md");
    // In order, the cases show these edits. The key goes after the last root key, ahead of the
    // blank line and the first table, and CRLF endings are kept. A [model_instructions_file] table
    // is removed along with the blank line before it. With no root keys, the key opens the file. A
    // non-string value is replaced in place, keeping its trailing comment. An array of tables of
    // that name is removed.
    const std::pair<std::string, std::string> cases[] = {
        {"model = \"m\"\n\n[t]\nx = 1\n", "model = \"m\"\n" + line + "\n\n[t]\nx = 1\n"},
        {"model = \"m\"\r\n[t]\r\n", "model = \"m\"\r\n" + line + "\r\n[t]\r\n"},
        {"model = \"m\"\n\n[model_instructions_file]\npath = \"x\"\n", "model = \"m\"\n" + line + "\n"},
        {"[t]\nx = 1\n\n[model_instructions_file]\na = 1\n", line + "\n\n[t]\nx = 1\n"},
        {"model_instructions_file = 5 # mine\n[t]\n", "model_instructions_file = \"" + (codex_home_ / "external-prompt.md").string() + "\" # mine\n[t]\n"},
        {"[[model_instructions_file]]\na = 1\n", line + "\n"},
    };
    save("p", "x");
    for (const auto& [before, after] : cases) {
        write_file(config_path(), before);
        call("enable_saved_prompt", {{"id", "p"}});
        EXPECT_EQ(read_file(config_path()), after) << before;
    }
}

// Text that does not parse is refused with an "invalid config.toml: " prefix by both enable and
// disable, and the file is left as it was. Invalid UTF-8 is refused with the path named.
TEST_F(InstructionFileTest, ConfigThatCannotBeReadOrParsedIsNeverOverwritten) {
    save("p", "x");
    write_file(config_path(), "model = \"m\"\n[broken\n");
    EXPECT_APP_ERROR(call("enable_saved_prompt", {{"id", "p"}}), ::testing::StartsWith("invalid config.toml: "));
    EXPECT_EQ(read_file(config_path()), "model = \"m\"\n[broken\n");
    EXPECT_APP_ERROR(call("disable_instruction"), ::testing::StartsWith("invalid config.toml: "));

    write_file(config_path(), "model = \"\xff\"\n");
    EXPECT_APP_ERROR(call("enable_saved_prompt", {{"id", "p"}}), config_path().string() + ": stream did not contain valid UTF-8");
    EXPECT_APP_ERROR(call("disable_instruction"), config_path().string() + ": stream did not contain valid UTF-8");
    EXPECT_EQ(read_file(config_path()), "model = \"\xff\"\n");

    if (::geteuid() != 0) {  // root reads files whatever their mode
        write_file(config_path(), "model = \"m\"\n");
        fs::permissions(config_path(), fs::perms::none);
        EXPECT_APP_ERROR(call("disable_instruction"), ::testing::_);
        // Restores the mode so that read_file can confirm the unreadable file was left untouched.
        fs::permissions(config_path(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(read_file(config_path()), "model = \"m\"\n");
    }
}

TEST_F(InstructionFileTest, UnknownPromptFailsBeforeAnythingHappens) {
    EXPECT_APP_ERROR(call("enable_saved_prompt", {{"id", "nope"}, {"configDir", "/proc/no/such"}}), "saved prompt not found");
    EXPECT_APP_ERROR(call("enable_saved_prompt"), "saved prompt not found");
    EXPECT_EQ(backup_count(), 0u);
    EXPECT_FALSE(fs::exists(config_path()));
}

// The key goes with its trailing comment and the comment lines directly above it. The blank line
// and the comment above [t] stay.
TEST_F(InstructionFileTest, DisableRemovesTheKeyWithItsCommentsAndNothingElse) {
    write_file(config_path(),
               "# Codex settings\nmodel = \"m\"\n\n# my instructions\n# (two lines)\nmodel_instructions_file = \"x.md\" # here\n"
               "# about t\n[t]\nx = 1\n");
    Json state = call("disable_instruction");
    EXPECT_EQ(read_file(config_path()), "# Codex settings\nmodel = \"m\"\n\n# about t\n[t]\nx = 1\n");
    EXPECT_EQ(state["instructionEnabled"], false);
    EXPECT_EQ(backup_count(), 1u);

    // Nothing to remove still backs up and writes; a missing config.toml becomes an empty one.
    fs::remove(config_path());
    call("disable_instruction");
    EXPECT_EQ(read_file(config_path()), "");
    EXPECT_EQ(backup_count(), 2u);
}

// Only external-prompt.md and online.md lying directly in the Codex home count as the program's
// own, whether named relatively or absolutely. Any deleteFile other than true, a subdirectory, a
// path outside the home, config.toml, auth.json reached through "..", or any other name keeps the
// file.
TEST_F(InstructionFileTest, DeleteFileRemovesOnlyTheProgramsOwnInstructionFiles) {
    fs::create_directories(codex_home_ / "sub");
    const fs::path outside = home_.root() / "elsewhere.md";
    struct Case {
        std::string value;
        Json delete_file;
        fs::path file;
        bool deleted;
    };
    const Case cases[] = {
        {"external-prompt.md", true, codex_home_ / "external-prompt.md", true},
        {(codex_home_ / "online.md").string(), true, codex_home_ / "online.md", true},
        {"online.md", false, codex_home_ / "online.md", false},
        {"sub/online.md", true, codex_home_ / "sub" / "online.md", false},
        {outside.string(), true, outside, false},
        {"config.toml", true, codex_home_ / "config.toml", false},
        {"auth.json", true, codex_home_ / "auth.json", false},
        {"../codex/auth.json", true, codex_home_ / "auth.json", false},
        {"notes.md", true, codex_home_ / "notes.md", false},
    };
    // Each case rewrites both the target file and the key, so a deletion in one case cannot affect
    // the next.
    for (const Case& c : cases) {
        write_file(c.file, "keep?");
        write_file(config_path(), "model_instructions_file = \"" + c.value + "\"\n");
        call("disable_instruction", {{"deleteFile", c.delete_file}});
        EXPECT_EQ(fs::exists(c.file), !c.deleted) << c.value;
    }
    // A flag that is no boolean is refused, and nothing is deleted or written.
    write_file(config_path(), "model_instructions_file = \"online.md\"\n");
    EXPECT_APP_ERROR(call("disable_instruction", {{"deleteFile", "true"}}),
                     "deleteFile: invalid type: string \"true\", expected a boolean");
    EXPECT_TRUE(fs::exists(codex_home_ / "online.md"));
    EXPECT_EQ(read_file(config_path()), "model_instructions_file = \"online.md\"\n");
    // A key that is no string is removed, and nothing is deleted.
    write_file(codex_home_ / "external-prompt.md", "x");
    write_file(config_path(), "model_instructions_file = 3\n");
    call("disable_instruction", {{"deleteFile", true}});
    EXPECT_TRUE(fs::exists(codex_home_ / "external-prompt.md"));
    // Only the key was in the file, so removing it leaves config.toml empty.
    EXPECT_EQ(read_file(config_path()), "");
}

// Disabling with the file asked gone is one change: a file that can't be deleted undoes the key's
// removal and says why, and backups a disk error keeps over the limit are said once the change stands.
TEST_F(InstructionFileTest, WhatADisableCantDoIsSaid) {
    const fs::path file = codex_home_ / "external-prompt.md";
    const std::string config = "model = \"m\"\nmodel_instructions_file = \"external-prompt.md\"\n";
    write_file(file, "mine");
    write_file(config_path(), config);
    {
        // The first removal is of the config.toml the change swapped out.
        FaultySystemCalls failing({"unlink", 2, EACCES});
        // The error names the file and carries the OS error text. The config.toml written without
        // the key is then rolled back.
        EXPECT_APP_ERROR(call("disable_instruction", {{"deleteFile", true}}), file.string() + ": Permission denied (os error 13)");
    }
    EXPECT_EQ(read_file(config_path()), config);
    EXPECT_EQ(read_file(file), "mine");

    // A backup limit of 1, so that the next backup leaves one over the limit to prune.
    write_json_atomic(engine().paths.state_path, Json{{"backupLimit", 1}});
    {
        // The first is the snapshot's own; from the second on, every backup over the limit stays.
        FaultySystemCalls failing({"rename_noreplace", 2, EIO, true});
        EXPECT_APP_ERROR(call("disable_instruction"),
                         ::testing::StartsWith("the instruction change is complete, but 1 backup over the limit of 1 could not be removed ("));
    }
    // The pruning failure is reported, but the key's removal stands.
    EXPECT_EQ(read_file(config_path()), "model = \"m\"\n");
}

// Only an existing regular file counts. A directory, a missing file, a non-string value and a line
// with no value all give nullopt, the last showing that config.toml that does not parse gives
// nullopt rather than an error.
TEST_F(InstructionFileTest, ActiveFileIsAnExistingRegularFile) {
    fs::create_directories(codex_home_ / "prompts" / "dir.md");
    write_file(codex_home_ / "prompts" / "x.md", "x");
    const std::pair<std::string, std::optional<fs::path>> cases[] = {
        {"model_instructions_file = \"prompts/x.md\"\n", codex_home_ / "prompts" / "x.md"},
        {"model_instructions_file = \"prompts/dir.md\"\n", std::nullopt},
        {"model_instructions_file = \"missing.md\"\n", std::nullopt},
        {"model_instructions_file = 1\n", std::nullopt},
        {"model_instructions_file = \n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        write_file(config_path(), text);
        EXPECT_EQ(read_model_instructions_file(codex_home_), expected) << text;
    }
}

// The id is "external-" plus the stem lowercased with spaces turned into hyphens. The title is the
// stem as written, and the filename gains ".md" if it lacks it. Only the final ".md" is stripped,
// so "a.b.md" gives "a.b".
TEST_F(InstructionFileTest, RememberCurrentInstructionSavesItAsAPrompt) {
    struct Case {
        std::string file;
        Json expected;
    };
    const Case cases[] = {
        {"online.md", {{"active", true}, {"id", "external-online"}, {"title", "online"}, {"filename", "online.md"}, {"content", "text"}}},
        {"external-prompt.md",
         {{"active", true}, {"id", "external-external-prompt"}, {"title", "external-prompt"}, {"filename", "external-prompt.md"}, {"content", "text"}}},
        {"My Notes", {{"active", true}, {"id", "external-my-notes"}, {"title", "My Notes"}, {"filename", "My Notes.md"}, {"content", "text"}}},
        {"a.b.md", {{"active", true}, {"id", "external-a.b"}, {"title", "a.b"}, {"filename", "a.b.md"}, {"content", "text"}}},
    };
    for (const Case& c : cases) {
        write_file(codex_home_ / c.file, "text");
        write_file(config_path(), "model_instructions_file = \"" + c.file + "\"\n");
        EXPECT_EQ(call("remember_current_instruction"), c.expected) << c.file;
    }
    // A file that is not UTF-8 is refused with its path, and an empty config.toml has no file to
    // remember.
    write_file(codex_home_ / "bad.md", "\xff");
    write_file(config_path(), "model_instructions_file = \"bad.md\"\n");
    EXPECT_APP_ERROR(call("remember_current_instruction"), (codex_home_ / "bad.md").string() + ": stream did not contain valid UTF-8");
    write_file(config_path(), "");
    EXPECT_APP_ERROR(call("remember_current_instruction"), "current instruction file not found");
}

// Kept twice, or from two homes whose instruction files share a name, the file makes a row each time.
TEST_F(InstructionFileTest, RememberingAddsARowOfItsOwn) {
    // configDir picks the home to read. The second row with the same stem gets a "-2" suffix, and
    // each row keeps its own home's content.
    TempDir other;
    write_file(other / "notes.md", "other home");
    write_file(other / "config.toml", "model_instructions_file = \"notes.md\"\n");
    write_file(codex_home_ / "notes.md", "this home");
    write_file(config_path(), "model_instructions_file = \"notes.md\"\n");
    EXPECT_EQ(call("remember_current_instruction")["id"], "external-notes");
    EXPECT_EQ(call("remember_current_instruction", {{"configDir", other.path().string()}})["id"], "external-notes-2");
    std::map<std::string, std::string> contents;
    for (const Json& prompt : call("list_saved_prompts")) contents[prompt["id"]] = prompt["content"];
    EXPECT_EQ(contents, (std::map<std::string, std::string>{{"external-notes", "this home"}, {"external-notes-2", "other home"}}));
}

// Symlinks and ".." are resolved before comparing. Two different paths that both do not exist
// compare equal, while an existing path and a missing one do not.
TEST(IsSamePath, CanonicalFormsCompared) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directory_symlink(dir / "a", dir / "link");
    EXPECT_TRUE(is_same_path(dir / "a", dir / "link"));
    EXPECT_TRUE(is_same_path(dir / "a" / ".." / "a", dir / "a"));
    EXPECT_FALSE(is_same_path(dir / "a", dir.path()));
    EXPECT_FALSE(is_same_path(dir / "a", dir / "missing"));
    EXPECT_TRUE(is_same_path(dir / "missing", dir / "other-missing"));
}

}  // namespace
}  // namespace hl::test
