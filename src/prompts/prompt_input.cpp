/*
 * Reads a PromptInput from either a JSON object keyed by field name or a four-element array in
 * field order, filling fields through one shared index into kPromptKeys.
 */
#include "prompts/prompt_input.h"

#include <array>

#include <fmt/core.h>

#include "util/typed_reader.h"

namespace hl {
namespace {

constexpr std::array<std::string_view, 4> kPromptKeys = {"id", "title", "filename", "content"};

}  // namespace

PromptInput deserialize_prompt_input(const Json& value) {
    PromptInput input;
    std::array<bool, 4> present{};
    auto field = [&](std::size_t position) -> std::string& {
        switch (position) {
            case 0: return input.id;
            case 1: return input.title;
            case 2: return input.filename;
            default: return input.content;
        }
    };
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (auto position = position_of(kPromptKeys, key)) {
                read_text(member, field(*position));
                present[*position] = true;
            }
        }
        // Starting at 1 makes `id` the only field an object may omit; keys outside the four are
        // ignored.
        for (std::size_t i = 1; i < kPromptKeys.size(); ++i)
            if (!present[i]) throw AppError::json(fmt::format("missing field `{}`", kPromptKeys[i]));
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < kPromptKeys.size(); ++i) {
            if (i >= value.size()) {
                // Only a missing `id` is skipped here, yet any array shorter than four still fails
                // at the next index: [] and ["a","b","c"] throw invalid_length at 1 and 3, so
                // arrays need all four.
                if (i == 0) continue;
                throw invalid_length(i, "struct PromptInput with 4 elements");
            }
            read_text(value[i], field(i));
        }
        if (value.size() > kPromptKeys.size()) throw invalid_length(value.size(), kFewerElements);
    } else {
        throw invalid_type(value, "struct PromptInput");
    }
    return input;
}

}  // namespace hl
