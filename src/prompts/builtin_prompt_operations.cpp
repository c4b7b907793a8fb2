// The built-in instruction templates: their status, enabling one, refreshing their texts.
#include "engine/engine.h"
#include "prompts/builtin_prompt_cache.h"
#include "prompts/builtin_prompt_refresh.h"
#include "prompts/builtin_prompt_status.h"
#include "prompts/builtin_templates.h"
#include "prompts/instruction_file.h"
#include "prompts/prompt_operations.h"
#include "storage/app_paths.h"
#include "util/app_error.h"

namespace hl {
namespace {

// An absent value becomes JSON null rather than an empty string, so a caller can tell "none" from
// "empty".
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Each status becomes one object. contentSource and source both carry "cache" when a cached text
// is used and "bundled" otherwise. error, synced and updated come from the status's refresh
// result, and absent optional texts appear as null.
Json status_json(const std::vector<BuiltinPromptStatus>& statuses) {
    Json list = Json::array();
    for (const BuiltinPromptStatus& status : statuses) {
        const char* source = status.cached ? "cache" : "bundled";
        list.push_back({{"applied", status.applied},
                        {"available", status.available},
                        {"bundledSha256", status.bundled_sha256},
                        {"cached", status.cached},
                        {"checkedAt", optional_text(status.checked_at)},
                        {"contentSource", source},
                        {"description", status.description},
                        {"error", optional_text(status.refresh.error)},
                        {"filename", status.filename},
                        {"id", status.id},
                        {"outdated", status.outdated},
                        {"sha256", optional_text(status.sha256)},
                        {"source", source},
                        {"sourceUrl", status.source_url},
                        {"synced", status.refresh.synced},
                        {"title", status.title},
                        {"updated", status.refresh.updated}});
    }
    return list;
}

// A null record is refused as an unknown template before anything else runs. Resolving the text
// may then throw an integrity error, and only after that is the home resolved and the file written
// under kTemplateFileName.
Json enable_template(Engine& engine, const BuiltinTemplate* record, const std::optional<std::string>& config_dir) {
    if (!record) throw AppError::message("unknown instruction template");
    TemplateContent content = resolve_builtin_template_content(engine.paths, engine.hosts, *record);
    const fs::path home = resolve_codex_home(engine.paths, config_dir);
    return write_instruction_file(engine.paths, home, kTemplateFileName, content.text);
}

}  // namespace

Json get_builtin_prompt_status(Engine& engine, const GetBuiltinPromptStatusArgs& arguments) {
    // Status uses codex_home_path, whereas enabling and refreshing use resolve_codex_home; the
    // status build gets an empty final argument.
    const fs::path home = codex_home_path(engine.paths, arguments.config_dir);
    return status_json(build_builtin_prompt_status(engine.paths, engine.hosts, home, {}));
}

Json enable_instruction_template(Engine& engine, const EnableInstructionTemplateArgs& arguments) {
    return enable_template(engine, find_builtin_template(arguments.template_id), arguments.config_dir);
}

Json enable_instruction(Engine& engine, const EnableInstructionArgs& arguments) {
    // The template id is not consulted here: the default built-in template is always the one
    // written, and only config_dir comes from the arguments.
    return enable_template(engine, &default_builtin_template(), arguments.config_dir);
}

Json refresh_builtin_prompts(Engine& engine, const RefreshBuiltinPromptsArgs& arguments) {
    const fs::path home = resolve_codex_home(engine.paths, arguments.config_dir);
    // The refresh result goes through the same status_json as a status query, so both calls answer
    // with the same object shape.
    return status_json(refresh_builtin_templates(engine.paths, engine.hosts, engine.http_client, home));
}

}  // namespace hl
