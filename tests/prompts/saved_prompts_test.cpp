// The saved-prompt library: ids, file names, the upsert and the listing order.

#include <map>
#include <tuple>

#include <SQLiteCpp/Database.h>

#include "prompts/prompt_fixture.h"
#include "prompts/saved_prompts.h"
#include "storage/app_db.h"

namespace hl::test {
namespace {

// Each pair is an input and the expected name. Only the text after the last '/' or '\' is kept,
// and a drive prefix such as "C:" is dropped. A ".md" ending in any case is kept, so "Guide.MD"
// stays as it is, while "md" gains ".md" because it has no dot. When nothing usable is left, as
// with "..", "." or a bare root, the name becomes "prompt.md".
TEST(SavedPromptFileName, LastComponentWithMdKeptOrAppended) {
    const std::pair<const char*, const char*> cases[] = {
        {"notes/Guide.MD", "Guide.MD"}, {"a.txt", "a.txt.md"},     {"md", "md.md"},
        {".md", ".md"},                 {"dir/", "dir.md"},        {"..", "prompt.md"},
        {".", "prompt.md"},             {"a/..", "prompt.md"},     {"C:\\", "prompt.md"},
        {"C:", "prompt.md"},            {"C:x.md", "x.md"},        {"a\\b\\c.md", "c.md"},
        {"\\\\server\\share", "prompt.md"}, {"\\\\server\\share\\p.md", "p.md"}, {"/", "prompt.md"},
        {"../../etc/passwd", "passwd.md"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(saved_prompt_file_name(name), expected) << name;
}

class SavedPromptsTest : public PromptFixture {
protected:
    // Reads created_at straight from the database, because the save and list calls never return
    // it. It returns "" when no row has the id.
    std::string created_at(const std::string& id) {
        auto db = open_app_db(engine().paths);
        SQLite::Statement query(db, "SELECT created_at FROM prompts WHERE id=?1");
        query.bind(1, id);
        return query.executeStep() ? query.getColumn(0).getString() : "";
    }
};

TEST_F(SavedPromptsTest, IdsTitlesAndFileNamesAsStored) {
    // A blank id is replaced by a slug of the title, so "My Prompt!" becomes "my-prompt", and an
    // empty filename follows that id.
    EXPECT_EQ(call("save_prompt", {{"prompt", {{"id", "  "}, {"title", "My Prompt!"}, {"filename", ""}, {"content", "c"}}}}),
              (Json{{"active", false}, {"id", "my-prompt"}, {"title", "My Prompt!"}, {"filename", "my-prompt.md"}, {"content", "c"}}));
    // Fields sent at the top level, not nested under "prompt", are read as well. A blank title
    // makes the id, the title and the file name all fall back to "prompt".
    EXPECT_EQ(call("save_prompt", {{"title", " "}, {"filename", ""}, {"content", ""}}),
              (Json{{"active", false}, {"id", "prompt"}, {"title", "prompt"}, {"filename", "prompt.md"}, {"content", ""}}));
    // A given id is kept exactly, spaces and separators included; the file name comes from its last part.
    EXPECT_EQ(call("save_prompt", {{"id", " a "}, {"title", "t"}, {"filename", ""}, {"content", "x"}})["id"], " a ");
    EXPECT_EQ(call("save_prompt", {{"id", "x/y"}, {"title", "t"}, {"filename", ""}, {"content", "x"}})["filename"], "y.md");
    // The name "f" becomes "f.md". This prompt is saved last, so the listing puts it first.
    call("save_prompt", {{"id", "a"}, {"title", "t"}, {"filename", "f"}, {"content", "x"}});

    Json ids = Json::array();
    for (const Json& prompt : call("list_saved_prompts")) ids.push_back(prompt["id"]);
    // The list runs newest save first, which is the reverse of the order of the calls above.
    EXPECT_EQ(ids, (Json{"a", "x/y", " a ", "prompt", "my-prompt"}));
}

// A form without an id adds a row: titles that slug alike (any two in Chinese, "Review" and "review!")
// get ids of their own, and no earlier prompt is replaced. Only a save with the row's id replaces it.
TEST_F(SavedPromptsTest, NewPromptsNeverReplaceOthersWhoseTitleSlugsAlike) {
    const auto add = [&](const std::string& title, const std::string& content) {
        return call("save_prompt", {{"prompt", {{"id", ""}, {"title", title}, {"filename", ""}, {"content", content}}}});
    };
    // Chinese titles slug to nothing, so they fall back to "prompt". A taken id then gets the next
    // free suffix: "prompt-2", then "prompt-3". "Prompt 2" slugs to "prompt-2", which is already
    // taken, so it becomes "prompt-2-2".
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"周报", "prompt", "prompt.md"},       {"代码审查", "prompt-2", "prompt-2.md"},
        {"Review", "review", "review.md"},     {"review!", "review-2", "review-2.md"},
        {"Prompt 2", "prompt-2-2", "prompt-2-2.md"}, {"周报", "prompt-3", "prompt-3.md"},
    };
    for (const auto& [title, id, filename] : cases) {
        // Each content holds its own id, so if one row overwrote another, its text would not match
        // below.
        const Json saved = add(title, "text of " + title + " " + id);
        EXPECT_EQ(saved["id"], id) << title;
        EXPECT_EQ(saved["title"], title);
        EXPECT_EQ(saved["filename"], filename);
    }
    std::map<std::string, std::string> contents;
    for (const Json& prompt : call("list_saved_prompts")) contents[prompt["id"]] = prompt["content"];
    // Six distinct ids in the list means no save replaced an earlier row.
    ASSERT_EQ(contents.size(), std::size(cases));
    for (const auto& [title, id, filename] : cases) EXPECT_EQ(contents[id], "text of " + title + " " + id);

    // 编辑 sends the row's id: that row changes, the others stay.
    call("save_prompt", {{"prompt", {{"id", "prompt"}, {"title", "周报"}, {"filename", "prompt.md"}, {"content", "edited"}}}});
    const Json list = call("list_saved_prompts");
    EXPECT_EQ(list.size(), std::size(cases));
    // Saving with an existing id changes that row in place and moves it to the front of the list.
    EXPECT_EQ(list[0], (Json{{"active", false}, {"id", "prompt"}, {"title", "周报"}, {"filename", "prompt.md"}, {"content", "edited"}}));
}

TEST_F(SavedPromptsTest, ASaveIsBoundedAsAnUploadIs) {
    // At 20 MiB the content is refused, and the empty list below shows that nothing was stored.
    // The 10 MiB case further down is accepted.
    EXPECT_APP_ERROR(call("save_prompt", {{"id", "p"}, {"title", "t"}, {"filename", ""},
                                          {"content", std::string(20 * 1024 * 1024, 'x')}}),
                     "prompt exceeds upload limit");
    EXPECT_TRUE(call("list_saved_prompts").empty());
}

TEST_F(SavedPromptsTest, SavingAgainKeepsCreatedAtAndMovesToTheFront) {
    call("save_prompt", {{"id", "one"}, {"title", "1"}, {"filename", "1.md"}, {"content", "first"}});
    const std::string first_created = created_at("one");
    call("save_prompt", {{"id", "two"}, {"title", "2"}, {"filename", "2.md"}, {"content", "x"}});
    // Saving again under the same id replaces the title and the file name, and "n.txt" gains
    // ".md". The row's created_at stays as it was.
    Json saved = call("save_prompt", {{"id", "one"}, {"title", "new"}, {"filename", "n.txt"}, {"content", "second"}});
    EXPECT_EQ(saved, (Json{{"active", false}, {"id", "one"}, {"title", "new"}, {"filename", "n.txt.md"}, {"content", "second"}}));
    EXPECT_EQ(created_at("one"), first_created);
    Json list = call("list_saved_prompts");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], "one");
}

TEST_F(SavedPromptsTest, HostileIdsAndLargeContentAreStoredAsData) {
    // This id is three bytes with a NUL in the middle, and it must come back byte for byte.
    const std::string nul_id("a\0b", 3);
    const std::string big(10 * 1024 * 1024, 'x');
    call("save_prompt", {{"id", nul_id}, {"title", "t"}, {"filename", std::string("..\\x\0y.md", 9)}, {"content", big}});
    call("save_prompt", {{"id", "'; DROP TABLE prompts; --"}, {"title", "t"}, {"filename", "C:\\"}, {"content", "c"}});
    Json list = call("list_saved_prompts");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["id"], nul_id);
    EXPECT_EQ(list[1]["content"].get<std::string>().size(), big.size());
    // The SQL-looking id was stored as text: both rows survive. Its file name "C:\\" fell back to
    // "prompt.md".
    EXPECT_EQ(list[0]["filename"], "prompt.md");
}

TEST_F(SavedPromptsTest, UnreadableInputWritesNothing) {
    // Both the missing field and the wrongly typed title are refused before anything is written,
    // so the list stays empty.
    EXPECT_APP_ERROR(call("save_prompt", {{"prompt", {{"title", "t"}}}}), "missing field `filename`");
    EXPECT_APP_ERROR(call("save_prompt", {{"prompt", {{"title", 1}, {"filename", ""}, {"content", ""}}}}),
              "title: invalid type: integer `1`, expected a string");
    EXPECT_EQ(call("list_saved_prompts"), Json::array());
}

TEST_F(SavedPromptsTest, DeleteMatchesTheIdExactly) {
    call("save_prompt", {{"id", "a"}, {"title", "t"}, {"filename", ""}, {"content", ""}});
    call("save_prompt", {{"id", " a"}, {"title", "t"}, {"filename", ""}, {"content", ""}});
    // Deleting an unknown id removes nothing and returns the whole remaining list.
    EXPECT_EQ(call("delete_saved_prompt", {{"id", "missing"}}).size(), 2u);
    EXPECT_APP_ERROR(call("delete_saved_prompt", {{"id", 5}}), "id: invalid type: integer `5`, expected a string");
    // A call with no id argument also deletes nothing.
    EXPECT_EQ(call("delete_saved_prompt").size(), 2u);
    // "a" matches only the row whose id is exactly "a", so " a" with its leading space is kept.
    Json left = call("delete_saved_prompt", {{"id", "a"}});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["id"], " a");
}

}  // namespace
}  // namespace hl::test
