#pragma once
// One saved prompt as the library holds it, and its wire form.

#include <string>

#include "util/json.h"

namespace hl {

struct SavedPrompt {
    std::string id;
    std::string title;
    std::string filename;
    std::string content;
    // Not stored: its text is the instruction file config.toml names now (set by the list).
    bool active = false;
};

// {active, content, filename, id, title}
void to_json(Json& json, const SavedPrompt& prompt);

}  // namespace hl
