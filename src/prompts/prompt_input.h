#pragma once
// The saved-prompt record that saving and remembering take as input.

#include <string>

#include "util/json.h"

namespace hl {

struct PromptInput {
    std::string id;
    std::string title;
    std::string filename;
    std::string content;
};

// Json errors (AppError::json) with the texts of the typed reader; `id` may be left out.
PromptInput deserialize_prompt_input(const Json& value);

}  // namespace hl
