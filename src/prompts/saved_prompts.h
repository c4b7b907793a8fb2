#pragma once
// The library of saved instruction prompts in the program database (table prompts).

#include <string>
#include <string_view>
#include <vector>

#include "prompts/prompt_input.h"
#include "prompts/saved_prompt_record.h"

namespace hl {

struct AppPaths;

// Every saved prompt, newest first.
std::vector<SavedPrompt> load_saved_prompts(const AppPaths& paths);

// The display file name stored for a prompt: the last component of `name` ("/" and "\" separate, a
// drive or server prefix is no component), "prompt.md" when there is none, with ".md" appended unless
// it already ends so in any letter case.
std::string saved_prompt_file_name(std::string_view name);

// Stores the prompt (insert, or update keeping created_at) and returns it as stored.
SavedPrompt store_saved_prompt(const AppPaths& paths, const PromptInput& input);

// Deletes the prompt of that id (an unknown id deletes nothing) and returns the prompts left.
std::vector<SavedPrompt> delete_saved_prompt_row(const AppPaths& paths, std::string_view id);

}  // namespace hl
