// The instruction file: enabling, disabling, finding and remembering it, and the config.toml edits.

#include <sys/stat.h>

#include "prompts/instruction_file.h"
#include "prompts/prompt_fixture.h"

namespace hl::test {
namespace {

class InstructionFileTest : public PromptFixture {
protected:
    void save(const std::string& id, const std::string& content) {
        call("save_prompt", {{"id", id}, {"title", id}, {"filename", ""}, {"content", content}});
    }
    std::string key_line(const fs::path& file) const { return "model_instructions_file = \"" + file.string() + "\""; }
};

TEST_F(InstructionFileTest, EnableSavedPromptWritesTheFileAndPointsTheKeyAtIt) {
    save("p", "Be brief.");
    write_text(home() / "online.md", "old template");
    Json state = call("enable_saved_prompt", {{"id", "p"}});
    EXPECT_EQ(read_text(home() / "external-prompt.md"), "Be brief.");
    EXPECT_EQ(read_text(home() / "online.md"), "old template");
    EXPECT_EQ(read_text(config()), key_line(home() / "external-prompt.md") + "\n");
    EXPECT_EQ(state["instructionEnabled"], true);
    EXPECT_EQ(state["instructionFile"], (home() / "external-prompt.md").string());
    EXPECT_EQ(backup_count(), 1u);
    EXPECT_EQ(read_model_instructions_file(home()), home() / "external-prompt.md");
}

TEST_F(InstructionFileTest, TheKeyGoesAmongTheRootKeysWhateverTheFileHolds) {
    const std::string line = key_line(home() / "external-prompt.md");
    const std::pair<std::string, std::string> cases[] = {
        {"model = \"m\"\n\n[t]\nx = 1\n", "model = \"m\"\n" + line + "\n\n[t]\nx = 1\n"},
        {"model = \"m\"\r\n[t]\r\n", "model = \"m\"\r\n" + line + "\r\n[t]\r\n"},
        {"model = \"m\"\n\n[model_instructions_file]\npath = \"x\"\n", "model = \"m\"\n" + line + "\n"},
        {"[t]\nx = 1\n\n[model_instructions_file]\na = 1\n", line + "\n\n[t]\nx = 1\n"},
        {"model_instructions_file = 5 # mine\n[t]\n", "model_instructions_file = \"" + (home() / "external-prompt.md").string() + "\" # mine\n[t]\n"},
        {"[[model_instructions_file]]\na = 1\n", line + "\n"},
    };
    save("p", "x");
    for (const auto& [before, after] : cases) {
        write_text(config(), before);
        call("enable_saved_prompt", {{"id", "p"}});
        EXPECT_EQ(read_text(config()), after) << before;
    }
}

TEST_F(InstructionFileTest, ConfigThatCannotBeReadOrParsedIsNeverOverwritten) {
    save("p", "x");
    write_text(config(), "model = \"m\"\n[broken\n");
    EXPECT_EQ(call_error("enable_saved_prompt", {{"id", "p"}}).rfind("invalid config.toml: ", 0), 0u);
    EXPECT_EQ(read_text(config()), "model = \"m\"\n[broken\n");
    EXPECT_EQ(call_error("disable_instruction").rfind("invalid config.toml: ", 0), 0u);

    write_text(config(), "model = \"\xff\"\n");
    EXPECT_EQ(call_error("enable_saved_prompt", {{"id", "p"}}), "stream did not contain valid UTF-8");
    EXPECT_EQ(call_error("disable_instruction"), "stream did not contain valid UTF-8");
    EXPECT_EQ(read_text(config()), "model = \"\xff\"\n");

    if (::geteuid() != 0) {  // root reads files whatever their mode
        write_text(config(), "model = \"m\"\n");
        fs::permissions(config(), fs::perms::none);
        EXPECT_NE(call_error("disable_instruction"), "no error");
        fs::permissions(config(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(read_text(config()), "model = \"m\"\n");
    }
}

TEST_F(InstructionFileTest, UnknownPromptFailsBeforeAnythingHappens) {
    EXPECT_EQ(call_error("enable_saved_prompt", {{"id", "nope"}, {"configDir", "/proc/no/such"}}), "saved prompt not found");
    EXPECT_EQ(call_error("enable_saved_prompt"), "saved prompt not found");
    EXPECT_EQ(backup_count(), 0u);
    EXPECT_FALSE(fs::exists(config()));
}

TEST_F(InstructionFileTest, DisableRemovesTheKeyWithItsCommentsAndNothingElse) {
    write_text(config(),
               "# Codex settings\nmodel = \"m\"\n\n# my instructions\n# (two lines)\nmodel_instructions_file = \"x.md\" # here\n"
               "# about t\n[t]\nx = 1\n");
    Json state = call("disable_instruction");
    EXPECT_EQ(read_text(config()), "# Codex settings\nmodel = \"m\"\n\n# about t\n[t]\nx = 1\n");
    EXPECT_EQ(state["instructionEnabled"], false);
    EXPECT_EQ(backup_count(), 1u);

    // Nothing to remove still backs up and writes; a missing config.toml becomes an empty one.
    fs::remove(config());
    call("disable_instruction");
    EXPECT_EQ(read_text(config()), "");
    EXPECT_EQ(backup_count(), 2u);
}

TEST_F(InstructionFileTest, DeleteFileRemovesOnlyTheProgramsOwnInstructionFiles) {
    fs::create_directories(home() / "sub");
    const fs::path outside = temp_.root() / "elsewhere.md";
    struct Case {
        std::string value;
        Json delete_file;
        fs::path file;
        bool deleted;
    };
    const Case cases[] = {
        {"external-prompt.md", true, home() / "external-prompt.md", true},
        {(home() / "online.md").string(), true, home() / "online.md", true},
        {"online.md", "true", home() / "online.md", false},
        {"sub/online.md", true, home() / "sub" / "online.md", false},
        {outside.string(), true, outside, false},
        {"config.toml", true, home() / "config.toml", false},
        {"auth.json", true, home() / "auth.json", false},
        {"../codex/auth.json", true, home() / "auth.json", false},
        {"notes.md", true, home() / "notes.md", false},
    };
    for (const Case& c : cases) {
        write_text(c.file, "keep?");
        write_text(config(), "model_instructions_file = \"" + c.value + "\"\n");
        call("disable_instruction", {{"deleteFile", c.delete_file}});
        EXPECT_EQ(fs::exists(c.file), !c.deleted) << c.value;
    }
    // A key that is no string is removed, and nothing is deleted.
    write_text(home() / "external-prompt.md", "x");
    write_text(config(), "model_instructions_file = 3\n");
    call("disable_instruction", {{"deleteFile", true}});
    EXPECT_TRUE(fs::exists(home() / "external-prompt.md"));
    EXPECT_EQ(read_text(config()), "");
}

TEST_F(InstructionFileTest, ActiveFileIsAnExistingRegularFile) {
    fs::create_directories(home() / "prompts" / "dir.md");
    write_text(home() / "prompts" / "x.md", "x");
    const std::pair<std::string, std::optional<fs::path>> cases[] = {
        {"model_instructions_file = \"prompts/x.md\"\n", home() / "prompts" / "x.md"},
        {"model_instructions_file = \"prompts/dir.md\"\n", std::nullopt},
        {"model_instructions_file = \"missing.md\"\n", std::nullopt},
        {"model_instructions_file = 1\n", std::nullopt},
        {"model_instructions_file = \n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        write_text(config(), text);
        EXPECT_EQ(read_model_instructions_file(home()), expected) << text;
    }
}

TEST_F(InstructionFileTest, RememberCurrentInstructionSavesItAsAPrompt) {
    struct Case {
        std::string file;
        Json expected;
    };
    const Case cases[] = {
        {"online.md", {{"id", "external-online"}, {"title", "online"}, {"filename", "online.md"}, {"content", "text"}}},
        {"external-prompt.md",
         {{"id", "external-external-prompt"}, {"title", "external-prompt"}, {"filename", "external-prompt.md"}, {"content", "text"}}},
        {"My Notes", {{"id", "external-my-notes"}, {"title", "My Notes"}, {"filename", "My Notes.md"}, {"content", "text"}}},
        {"a.b.md", {{"id", "external-a.b"}, {"title", "a.b"}, {"filename", "a.b.md"}, {"content", "text"}}},
    };
    for (const Case& c : cases) {
        write_text(home() / c.file, "text");
        write_text(config(), "model_instructions_file = \"" + c.file + "\"\n");
        EXPECT_EQ(call("remember_current_instruction"), c.expected) << c.file;
    }
    write_text(home() / "bad.md", "\xff");
    write_text(config(), "model_instructions_file = \"bad.md\"\n");
    EXPECT_EQ(call_error("remember_current_instruction"), "stream did not contain valid UTF-8");
    write_text(config(), "");
    EXPECT_EQ(call_error("remember_current_instruction"), "current instruction file not found");
}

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
