#pragma once
// The instruction operations of the operation table.

#include "prompts/builtin_prompt_refresh.h"
#include "prompts/builtin_prompt_status.h"
#include "prompts/instruction_file.h"
#include "prompts/saved_prompts.h"
