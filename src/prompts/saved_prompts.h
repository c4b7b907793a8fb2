#pragma once
// The library of saved instruction prompts in the program database (table prompts).

#include <string>
#include <string_view>
#include <vector>

#include "providers/provider_input.h"
#include "util/json.h"

namespace hl {

struct AppPaths;
class Engine;

// One row as results show it: {id, title, filename, content}.
struct SavedPrompt {
    std::string id;
    std::string title;
    std::string filename;
    std::string content;

    Json to_json() const;
};

// Every saved prompt, newest first.
std::vector<SavedPrompt> load_saved_prompts(const AppPaths& paths);

// The display file name stored for a prompt: the last component of `name` ("/" and "\" separate, a
// drive or server prefix is no component), "prompt.md" when there is none, with ".md" appended unless
// it already ends so in any letter case.
std::string saved_prompt_file_name(std::string_view name);

// Stores the prompt (insert, or update keeping created_at) and returns it as stored.
SavedPrompt store_saved_prompt(const AppPaths& paths, const PromptInput& input);

// Read-only: no arguments.
Json list_saved_prompts(Engine& engine, const Json& arguments);
// Locked: `prompt` (a PromptInput), or the arguments themselves.
Json save_prompt(Engine& engine, const Json& arguments);
// Locked: `id`; an unknown id deletes nothing.
Json delete_saved_prompt(Engine& engine, const Json& arguments);

}  // namespace hl
