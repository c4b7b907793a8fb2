/*
 * Reads and writes two tables of the app database. builtin_prompt_cache holds one downloaded text
 * per template id, and builtin_prompt_texts records SHA-256 digests per id. Each function opens
 * its own connection with open_app_db and runs its statements inside sqlite_call.
 * resolve_builtin_template_content joins them: it uses a cache the caller gives or loads one,
 * prefers a usable cached row, and falls back to the bundled text only when that text's digest
 * matches.
 */
#include "prompts/builtin_prompt_cache.h"
#include "prompts/builtin_prompt_texts.h"

#include <SQLiteCpp/Statement.h>

#include "prompts/builtin_templates.h"
#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/hashing.h"
#include "util/text.h"

namespace hl {
namespace {

constexpr const char* kSelectAll =
    "SELECT id,filename,source_url,content,checked_at,updated_at FROM builtin_prompt_cache";
// One statement serves both insert and update. On insert, :now fills checked_at and updated_at. On
// conflict, checked_at always takes the new time, but updated_at moves only when the stored
// content differs. For example, a refresh that brings identical text changes only checked_at.
constexpr const char* kUpsert =
    "INSERT INTO builtin_prompt_cache (id,filename,source_url,content,checked_at,updated_at)"
    " VALUES (:id,:filename,:source_url,:content,:now,:now) "
    "ON CONFLICT(id) DO UPDATE SET filename=excluded.filename,"
    "source_url=excluded.source_url,content=excluded.content,"
    "checked_at=excluded.checked_at,"
    "updated_at=CASE WHEN builtin_prompt_cache.content<>excluded.content "
    "THEN excluded.updated_at ELSE builtin_prompt_cache.updated_at END";


constexpr const char* kSelectTextDigests = "SELECT id,sha256 FROM builtin_prompt_texts";
// OR IGNORE skips a row that a uniqueness constraint would reject instead of failing, so already
// recorded digests don't abort the batch.
constexpr const char* kInsertTextDigest = "INSERT OR IGNORE INTO builtin_prompt_texts (id,sha256) VALUES (:id,:sha256)";

}  // namespace

BuiltinPromptCache load_builtin_prompt_cache(const AppPaths& paths) {
    auto db = open_app_db(paths);
    return sqlite_call([&] {
        BuiltinPromptCache cache;
        SQLite::Statement query(db, kSelectAll);
        // Columns are read by position, so the column order in kSelectAll must match the field
        // order of BuiltinPromptCacheRow. Should two rows share an id, the later one overwrites
        // the earlier in the map.
        while (query.executeStep()) {
            cache[column_text(query, 0)] = BuiltinPromptCacheRow{column_text(query, 1), column_text(query, 2),
                                                                 column_text(query, 3), column_text(query, 4),
                                                                 column_text(query, 5)};
        }
        return cache;
    });
}

const BuiltinPromptCacheRow* cache_row(const BuiltinPromptCache& cache, std::string_view id) {
    // The map's std::less<> comparator lets find take the string_view directly, without building a
    // std::string.
    auto found = cache.find(id);
    return found == cache.end() ? nullptr : &found->second;
}

bool is_cache_row_usable(const BuiltinPromptCacheRow* row, std::string_view download_url) {
    // A null row, or one fetched from a URL other than the current download URL, is never used.
    // Content of exactly kTemplateTextLimit (1,048,576) bytes still passes; one byte more fails.
    if (!row || row->source_url != download_url) return false;
    return !is_blank(row->content) && row->content.size() <= kTemplateTextLimit;
}

bool builtin_text_intact(const BuiltinTemplate& record) { return sha256_hex(record.text) == record.expected_sha256; }

TemplateContent resolve_builtin_template_content(const AppPaths& paths, const RemoteHosts& hosts,
                                                 const BuiltinTemplate& record, const BuiltinPromptCache* cache) {
    // loaded lives in this frame, so the cache pointer stays valid until the chosen row's content
    // has been copied into the result.
    BuiltinPromptCache loaded;
    if (!cache) {
        loaded = load_builtin_prompt_cache(paths);
        cache = &loaded;
    }
    const BuiltinPromptCacheRow* row = cache_row(*cache, record.id);
    // The cache is tried first, and the bundled digest is checked only when no usable row exists.
    // When neither source qualifies, the call throws and returns no text.
    if (is_cache_row_usable(row, builtin_template_download_url(hosts, record))) return {row->content, "cache"};
    if (builtin_text_intact(record)) return {std::string(record.text), "bundled"};
    throw AppError::message("built-in prompt integrity check failed: " + std::string(record.file_name));
}

void store_builtin_prompt_cache_row(const AppPaths& paths, const BuiltinTemplate& record, std::string_view source_url,
                                    std::string_view content, std::string_view timestamp) {
    auto db = open_app_db(paths);
    sqlite_call([&] {
        SQLite::Statement upsert(db, kUpsert);
        upsert.bind(":id", std::string(record.id));
        upsert.bind(":filename", std::string(record.file_name));
        upsert.bind(":source_url", std::string(source_url));
        upsert.bind(":content", std::string(content));
        upsert.bind(":now", std::string(timestamp));
        upsert.exec();
    });
}

BuiltinTextDigests load_builtin_text_digests(const AppPaths& paths) {
    auto db = open_app_db(paths);
    return sqlite_call([&] {
        BuiltinTextDigests digests;
        SQLite::Statement query(db, kSelectTextDigests);
        while (query.executeStep()) digests[column_text(query, 0)].insert(column_text(query, 1));
        return digests;
    });
}

void remember_builtin_text_digests(const AppPaths& paths, std::string_view id,
                                   const std::set<std::string, std::less<>>& digests) {
    auto db = open_app_db(paths);
    sqlite_call([&] {
        // The commit comes only after every insert has run; an exception from any exec skips it.
        ScopedTransaction transaction(db, ScopedTransaction::Start::Immediate);
        SQLite::Statement insert(db, kInsertTextDigest);
        for (const std::string& digest : digests) {
            insert.bind(":id", std::string(id));
            insert.bind(":sha256", digest);
            insert.exec();
            // reset lets the same prepared statement run again with the next digest's bindings.
            insert.reset();
        }
        transaction.commit();
    });
}

}  // namespace hl
