#pragma once
// The instruction operations of the operation table.

#include "prompts/prompt_operation_args.h"
#include "util/json.h"

namespace hl {

class Engine;

// Read-only: no arguments.
Json list_saved_prompts(Engine& engine, const ListSavedPromptsArgs& arguments);
// Locked: `prompt` (a PromptInput), or the arguments themselves.
Json save_prompt(Engine& engine, const SavePromptArgs& arguments);
// Locked: `id`; an unknown id deletes nothing.
Json delete_saved_prompt(Engine& engine, const DeleteSavedPromptArgs& arguments);

// Locked: `id`, `configDir`.
Json enable_saved_prompt(Engine& engine, const EnableSavedPromptArgs& arguments);
// Locked: `configDir`, `deleteFile` (only the JSON value true deletes).
Json disable_instruction(Engine& engine, const DisableInstructionArgs& arguments);
// Locked: `configDir`.
Json remember_current_instruction(Engine& engine, const RememberCurrentInstructionArgs& arguments);

// Read-only: `configDir`.
Json get_builtin_prompt_status(Engine& engine, const GetBuiltinPromptStatusArgs& arguments);
// Locked: `templateId`, `configDir`; writes "online.md".
Json enable_instruction_template(Engine& engine, const EnableInstructionTemplateArgs& arguments);
// Locked: `configDir`; enables the default template.
Json enable_instruction(Engine& engine, const EnableInstructionArgs& arguments);
// Locked: `configDir`. Downloads newer template texts; per-template failures land in the result.
Json refresh_builtin_prompts(Engine& engine, const RefreshBuiltinPromptsArgs& arguments);

}  // namespace hl
