// The saved prompts and the instruction file they become.
#include <string>

#include "engine/engine.h"
#include "platform/files.h"
#include "prompts/instruction_file.h"
#include "prompts/prompt_input.h"
#include "prompts/prompt_operations.h"
#include "prompts/saved_prompts.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/hashing.h"
#include "util/path_text.h"
#include "util/text.h"

namespace hl {

// The prompts, each marked when its text is what the instruction file config.toml names holds (as a
// template is marked applied); an instruction file that can't be read marks none.
Json list_saved_prompts(Engine& engine, const ListSavedPromptsArgs& arguments) {
    std::vector<SavedPrompt> prompts = load_saved_prompts(engine.paths);
    std::optional<std::string> active_digest;
    try {
        if (const auto file = read_model_instructions_file(codex_home_path(engine.paths, arguments.config_dir)))
            active_digest = sha256_file_hex(*file);
    } catch (const AppError&) {
    }
    for (SavedPrompt& prompt : prompts) prompt.active = active_digest && sha256_hex(prompt.content) == *active_digest;
    return Json(prompts);
}

Json save_prompt(Engine& engine, const SavePromptArgs& arguments) {
    return Json(store_saved_prompt(engine.paths, arguments.record));
}

Json delete_saved_prompt(Engine& engine, const DeleteSavedPromptArgs& arguments) {
    return Json(delete_saved_prompt_row(engine.paths, arguments.id));
}

Json enable_saved_prompt(Engine& engine, const EnableSavedPromptArgs& arguments) {
    const std::string_view id = arguments.id;
    for (const SavedPrompt& prompt : load_saved_prompts(engine.paths)) {
        if (prompt.id != id) continue;
        const fs::path home = resolve_codex_home(engine.paths, arguments.config_dir);
        return write_instruction_file(engine.paths, home, kSavedPromptFileName, prompt.content);
    }
    throw AppError::message("saved prompt not found");
}

Json disable_instruction(Engine& engine, const DisableInstructionArgs& arguments) {
    const fs::path home = resolve_codex_home(engine.paths, arguments.config_dir);
    return clear_instruction_file(engine.paths, home, arguments.delete_file);
}

Json remember_current_instruction(Engine& engine, const RememberCurrentInstructionArgs& arguments) {
    const fs::path home = resolve_codex_home(engine.paths, arguments.config_dir);
    std::optional<fs::path> file = read_model_instructions_file(home);
    if (!file) throw AppError::message("current instruction file not found");
    std::string stem = path_text(file->stem());
    if (stem.empty()) stem = "instruction";
    std::string name = path_text(file->filename());
    PromptInput input{.title = stem,
                      .filename = name.empty() ? std::string("instruction.md") : name,
                      .content = read_file_utf8(*file)};
    // A row of its own: the same file name kept from two homes, or twice, replaces no earlier row.
    SavedPrompt saved = add_saved_prompt(engine.paths, input, "external-" + slugify(stem, "instruction"));
    // Its text is the file's in force.
    saved.active = true;
    return Json(saved);
}

}  // namespace hl
