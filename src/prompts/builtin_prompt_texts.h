#pragma once
// The texts each built-in template has had here (table builtin_prompt_texts, whose statements stand
// beside the cache's in builtin_prompt_cache.cpp), by their digests: a Codex home's instruction file
// that holds an earlier one is still that template, and a refresh brings it up to date there too,
// after another home's refresh has already moved the cache on.

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace hl {

struct AppPaths;

// SHA-256 digests (lower-case hex) by template id.
using BuiltinTextDigests = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

BuiltinTextDigests load_builtin_text_digests(const AppPaths& paths);

// Adds the digests to the template's known texts; one already known is kept once.
void remember_builtin_text_digests(const AppPaths& paths, std::string_view id, const std::set<std::string, std::less<>>& digests);

}  // namespace hl
