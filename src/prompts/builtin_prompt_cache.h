#pragma once
// Downloaded texts of the built-in templates (table builtin_prompt_cache), and the choice between a
// cached text and the built-in one.

#include <map>
#include <string>
#include <string_view>

namespace hl {

struct AppPaths;
struct RemoteHosts;
struct BuiltinTemplate;

// The largest template text, cached or downloaded.
inline constexpr std::size_t kTemplateTextLimit = 1'048'576;

// One template's row.
struct BuiltinPromptCacheRow {
    std::string filename;
    std::string source_url;
    std::string content;
    std::string checked_at;
    std::string updated_at;
};

// By template id.
using BuiltinPromptCache = std::map<std::string, BuiltinPromptCacheRow, std::less<>>;

BuiltinPromptCache load_builtin_prompt_cache(const AppPaths& paths);

// The row stored for the id, or nullptr.
const BuiltinPromptCacheRow* cache_row(const BuiltinPromptCache& cache, std::string_view id);
// A row is used only when it came from the template's current download URL and holds a text that is
// not blank and within the text limit.
bool is_cache_row_usable(const BuiltinPromptCacheRow* row, std::string_view download_url);

// Whether the built-in text matches its expected digest.
bool builtin_text_intact(const BuiltinTemplate& record);

struct TemplateContent {
    std::string text;
    std::string source;  // "cache" or "bundled"
};
// The cached text when usable, else the built-in text once it passes its digest test; otherwise
// "built-in prompt integrity check failed: {file name}". Loads the cache when none is given.
TemplateContent resolve_builtin_template_content(const AppPaths& paths, const RemoteHosts& hosts,
                                                 const BuiltinTemplate& record,
                                                 const BuiltinPromptCache* cache = nullptr);

// Inserts or updates the row; updated_at moves only when the content changed.
void store_builtin_prompt_cache_row(const AppPaths& paths, const BuiltinTemplate& record, std::string_view source_url,
                                    std::string_view content, std::string_view timestamp);

}  // namespace hl
