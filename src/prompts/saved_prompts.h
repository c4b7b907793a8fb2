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

// Stores the prompt and returns it as stored. With an id, the row of that id (inserted, or updated keeping
// created_at); without one, a new row, as add_saved_prompt names it after the title's slug.
SavedPrompt store_saved_prompt(const AppPaths& paths, const PromptInput& input);

// Stores the prompt as a new row: under `base_id`, or where that is taken, the first of `base_id`-2,
// -3, ... that is free. No row is replaced. The file name, when blank, follows the id it gets.
SavedPrompt add_saved_prompt(const AppPaths& paths, const PromptInput& input, const std::string& base_id);

// Deletes the prompt of that id (an unknown id deletes nothing) and returns the prompts left.
std::vector<SavedPrompt> delete_saved_prompt_row(const AppPaths& paths, std::string_view id);

}  // namespace hl
