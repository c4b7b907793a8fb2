/*
 * Keeps saved prompts in the prompts table of the program database. Each public call opens the
 * database, runs its statements through sqlite_call and then rereads rows with read_rows, so what
 * it returns is what the table holds after the write. prompt_row builds a row from the input: it
 * bounds the size, normalizes the file name and falls back on the id for the title. write_row
 * binds that row to either the upsert or the insert-only statement. store_saved_prompt updates the
 * row of a given id in place, while add_saved_prompt tries suffixed ids until an insert goes
 * through.
 */
#include "prompts/saved_prompts.h"

#include <SQLiteCpp/Statement.h>

#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "util/uploaded_bytes.h"
#include "util/app_error.h"
#include "util/ascii.h"
#include "util/json_fields.h"
#include "util/text.h"
#include "platform/clock.h"

namespace hl {
namespace {

constexpr const char* kSelectAll = "SELECT id,title,filename,content FROM prompts ORDER BY updated_at DESC";
// One bound :now fills both timestamps of a new row; on conflict created_at stays and only
// updated_at moves.
constexpr const char* kUpsert =
    "INSERT INTO prompts (id,title,filename,content,created_at,updated_at)"
    " VALUES (:id,:title,:filename,:content,:now,:now) "
    "ON CONFLICT(id) DO UPDATE SET title=excluded.title,"
    "filename=excluded.filename,content=excluded.content,"
    "updated_at=excluded.updated_at";
// A new row never takes the place of another: an id already held inserts nothing.
constexpr const char* kInsertNew =
    "INSERT INTO prompts (id,title,filename,content,created_at,updated_at)"
    " VALUES (:id,:title,:filename,:content,:now,:now) ON CONFLICT(id) DO NOTHING";
constexpr const char* kDelete = "DELETE FROM prompts WHERE id=:id";

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The plain-name components of a Windows-style path, with its prefix (a drive letter, or the server
// and share of a "\\server\share" path) left out.
std::vector<std::string_view> name_components(std::string_view text) {
    // Two leading separators mark a server path; a drive letter is only removed from other paths.
    bool unc = text.size() >= 2 && is_separator(text[0]) && is_separator(text[1]);
    if (!unc && text.size() >= 2 && is_ascii_alpha(text[0]) && text[1] == ':') text.remove_prefix(2);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop runs to i == size so the last component is pushed too; empty parts from doubled
    // separators are dropped.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !is_separator(text[i])) continue;
        std::string_view part = text.substr(start, i - start);
        if (!part.empty()) parts.push_back(part);
        start = i + 1;
    }
    // "\\srv\share\x" splits into srv, share and x, and the first two go; min keeps a short
    // "\\srv" from erasing past the end.
    if (unc) parts.erase(parts.begin(), parts.begin() + std::min<std::size_t>(2, parts.size()));
    // Only "." is removed; ".." stays for saved_prompt_file_name to reject.
    std::erase(parts, std::string_view("."));
    return parts;
}

std::vector<SavedPrompt> read_rows(SQLite::Database& db) {
    return sqlite_call([&] {
        std::vector<SavedPrompt> prompts;
        SQLite::Statement query(db, kSelectAll);
        while (query.executeStep())
            prompts.push_back({column_text(query, 0), column_text(query, 1), column_text(query, 2), column_text(query, 3)});
        return prompts;
    });
}


}  // namespace

void to_json(Json& json, const SavedPrompt& prompt) {
    json = Json{{"active", prompt.active},
                {"content", prompt.content},
                {"filename", prompt.filename},
                {"id", prompt.id},
                {"title", prompt.title}};
}

std::vector<SavedPrompt> load_saved_prompts(const AppPaths& paths) {
    auto db = open_app_db(paths);
    return read_rows(db);
}

std::string saved_prompt_file_name(std::string_view name) {
    auto parts = name_components(name);
    // "a/.." or a name with no component gives "prompt.md"; "notes\Plan.MD" keeps "Plan.MD", since
    // the check ignores case, while "readme.txt" becomes "readme.txt.md".
    std::string base = parts.empty() || parts.back() == ".." ? "prompt.md" : std::string(parts.back());
    if (base.size() >= 3 && ascii_lower(base.substr(base.size() - 3)) == ".md") return base;
    return base + ".md";
}

namespace {

// The row `input` makes under `id`: the file name and title fall back on the id.
SavedPrompt prompt_row(const PromptInput& input, std::string id) {
    // A single save is bounded as an upload is.
    if (input.id.size() + input.title.size() + input.filename.size() + input.content.size() > kUploadLimit)
        throw AppError::message("prompt exceeds upload limit");
    SavedPrompt prompt;
    prompt.id = std::move(id);
    // A blank file name becomes the id plus ".md" and still goes through normalization.
    prompt.filename = saved_prompt_file_name(is_blank(input.filename) ? prompt.id + ".md" : input.filename);
    prompt.title = is_blank(input.title) ? prompt.id : input.title;
    prompt.content = input.content;
    return prompt;
}

// Runs `sql` (kUpsert or kInsertNew) for the row; whether it changed a row.
bool write_row(SQLite::Database& db, const char* sql, const SavedPrompt& prompt, const std::string& now) {
    return sqlite_call([&] {
        SQLite::Statement statement(db, sql);
        statement.bind(":id", prompt.id);
        statement.bind(":title", prompt.title);
        statement.bind(":filename", prompt.filename);
        statement.bind(":content", prompt.content);
        statement.bind(":now", now);
        // exec gives the number of changed rows; an insert-only statement hitting an existing id
        // changes none and returns false, which drives add_saved_prompt's loop.
        return statement.exec() > 0;
    });
}

SavedPrompt stored_row(SQLite::Database& db, const std::string& id) {
    // Reads every row and scans for the id; an id absent after the write throws "saved prompt not
    // found".
    for (SavedPrompt& stored : read_rows(db))
        if (stored.id == id) return std::move(stored);
    throw AppError::message("saved prompt not found");
}

}  // namespace

SavedPrompt store_saved_prompt(const AppPaths& paths, const PromptInput& input) {
    // A blank id takes the add path, with a base id from slugify of the title and "prompt" as
    // fallback.
    if (is_blank(input.id)) return add_saved_prompt(paths, input, slugify(input.title, "prompt"));
    const SavedPrompt prompt = prompt_row(input, input.id);
    auto db = open_app_db(paths);
    // The upsert's result is not needed: the row is read back by id either way.
    write_row(db, kUpsert, prompt, now_rfc3339());
    return stored_row(db, prompt.id);
}

SavedPrompt add_saved_prompt(const AppPaths& paths, const PromptInput& input, const std::string& base_id) {
    SavedPrompt prompt = prompt_row(input, base_id);
    const std::string now = now_rfc3339();
    auto db = open_app_db(paths);
    // Each id taken moves the suffix on; there are only so many rows.
    for (int suffix = 2; !write_row(db, kInsertNew, prompt, now); ++suffix)
        prompt = prompt_row(input, base_id + "-" + std::to_string(suffix));
    return stored_row(db, prompt.id);
}

std::vector<SavedPrompt> delete_saved_prompt_row(const AppPaths& paths, std::string_view id) {
    auto db = open_app_db(paths);
    // An unknown id deletes nothing and raises no error; the remaining rows are returned either
    // way.
    sqlite_call([&] {
        SQLite::Statement remove(db, kDelete);
        remove.bind(":id", std::string(id));
        remove.exec();
    });
    return read_rows(db);
}

}  // namespace hl
