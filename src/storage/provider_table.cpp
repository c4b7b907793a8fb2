/*
 * Runs the SQL for the providers table against a connection the caller passes in;
 * remove_formerly_seeded_provider is the one exception and opens its own. Queries are built by
 * joining the constant fragments below with fmt::format, bound by name and run inside sqlite_call.
 * Every row read goes through read_rows, so the SELECT list and its column indices must change
 * together.
 */
#include "storage/provider_table.h"

#include <fmt/core.h>

#include <SQLiteCpp/Statement.h>

#include "storage/app_db.h"
#include "storage/key_protection.h"

namespace hl {
namespace {

// Ends in a space so a WHERE or ORDER BY fragment can follow it directly; read_rows reads these
// eight columns by position, 0 to 7.
constexpr const char* kSelectRows =
    "SELECT id,provider_name,base_url,model,api_key,wire_api,requires_openai_auth,reasoning_effort FROM providers ";
// Rows with the same updated_at fall back to the name, so they still come out in a fixed order.
constexpr const char* kNewestFirst = " ORDER BY updated_at DESC,provider_name ASC";
// The endpoint's expression is the one idx_providers_endpoint holds.
constexpr const char* kAtEndpoint =
    "WHERE lower(rtrim(base_url,'/'))=:base_url AND lower(wire_api)=:wire_api AND model=:model "
    "AND reasoning_effort=:reasoning_effort";

// One :now fills both created_at and updated_at on insert. The conflict SET leaves created_at out,
// so an existing row keeps its first time.
constexpr const char* kUpsert =
    "INSERT INTO providers"
    " (id,provider_name,base_url,model,api_key,wire_api,requires_openai_auth,created_at,updated_at,reasoning_effort)"
    " VALUES (:id,:provider_name,:base_url,:model,:api_key,:wire_api,:requires_openai_auth,:now,:now,:reasoning_effort)"
    " ON CONFLICT(id) DO UPDATE SET"
    " provider_name=excluded.provider_name,base_url=excluded.base_url,"
    " model=excluded.model,api_key=excluded.api_key,wire_api=excluded.wire_api,"
    " requires_openai_auth=excluded.requires_openai_auth,"
    " reasoning_effort=excluded.reasoning_effort,updated_at=excluded.updated_at";

// The one row the program once seeded, exactly as it was seeded and without a key.
constexpr const char* kSeededRow =
    " FROM providers WHERE id = 'ferrylink' AND provider_name = 'FerryLink'"
    " AND base_url = 'https://api.ferrylink.dev/v1' AND model = 'gpt-5.5'"
    " AND wire_api = 'responses' AND reasoning_effort = 'high' AND requires_openai_auth = 1"
    " AND COALESCE(api_key, '') = ''";

// Exact case: LIKE ignores it, and a clear key that happens to start with "DPAPI:" is no protected one.
// The expression is the one idx_providers_key_form holds, so keyless rows are never walked.
constexpr const char* kProtected = " FROM providers WHERE substr(api_key, 1, 6) = 'dpapi:'";

// Steps the statement to its end. A NULL api_key becomes an empty string, so callers never see a
// NULL key apart from an empty one.
std::vector<ProviderRow> read_rows(SQLite::Statement& query) {
    std::vector<ProviderRow> rows;
    while (query.executeStep()) {
        rows.push_back({.id = column_text(query, 0),
                        .provider_name = column_text(query, 1),
                        .base_url = column_text(query, 2),
                        .model = column_text(query, 3),
                        .api_key = column_text_or_null(query, 4).value_or(""),
                        .wire_api = column_text(query, 5),
                        .requires_openai_auth = column_bool(query, 6),
                        .reasoning_effort = column_text(query, 7)});
    }
    return rows;
}

}  // namespace

std::vector<ProviderRow> select_provider_rows(SQLite::Database& db) {
    return sqlite_call([&] {
        SQLite::Statement query(db, fmt::format("{}{}", kSelectRows, kNewestFirst));
        return read_rows(query);
    });
}

std::vector<ProviderRow> select_provider_rows_at(SQLite::Database& db, const ProviderEndpoint& endpoint) {
    return sqlite_call([&] {
        SQLite::Statement query(db, fmt::format("{}{}{}", kSelectRows, kAtEndpoint, kNewestFirst));
        query.bind(":base_url", endpoint.base_url);
        query.bind(":wire_api", endpoint.wire_api);
        query.bind(":model", endpoint.model);
        query.bind(":reasoning_effort", endpoint.reasoning_effort);
        return read_rows(query);
    });
}

bool any_provider_row(SQLite::Database& db) {
    return sqlite_call([&] {
        SQLite::Statement query(db, "SELECT 1 FROM providers LIMIT 1");
        return query.executeStep();
    });
}

std::optional<ProviderRow> select_provider_row(SQLite::Database& db, std::string_view id) {
    return sqlite_call([&]() -> std::optional<ProviderRow> {
        SQLite::Statement query(db, fmt::format("{}WHERE id = :id", kSelectRows));
        query.bind(":id", std::string(id));
        std::vector<ProviderRow> rows = read_rows(query);
        if (rows.empty()) return std::nullopt;
        return std::move(rows.front());
    });
}

// Gives an empty string both for an id with no row and for a row whose key is NULL or empty, so
// callers cannot tell these apart from the result.
std::string select_provider_key(SQLite::Database& db, std::string_view id) {
    return sqlite_call([&] {
        SQLite::Statement query(db, "SELECT api_key FROM providers WHERE id=:id");
        query.bind(":id", std::string(id));
        if (!query.executeStep()) return std::string();
        return column_text_or_null(query, 0).value_or("");
    });
}

std::optional<std::string> select_provider_name(SQLite::Database& db, std::string_view id) {
    return sqlite_call([&]() -> std::optional<std::string> {
        SQLite::Statement query(db, "SELECT provider_name FROM providers WHERE id=:id");
        query.bind(":id", std::string(id));
        if (!query.executeStep()) return std::nullopt;
        return column_text(query, 0);
    });
}

void write_provider_row(SQLite::Database& db, const ProviderRow& row, std::string_view now) {
    sqlite_call([&] {
        SQLite::Statement statement(db, kUpsert);
        statement.bind(":id", row.id);
        statement.bind(":provider_name", row.provider_name);
        statement.bind(":base_url", row.base_url);
        statement.bind(":model", row.model);
        statement.bind(":api_key", row.api_key);
        statement.bind(":wire_api", row.wire_api);
        statement.bind(":requires_openai_auth", row.requires_openai_auth ? 1 : 0);
        statement.bind(":now", std::string(now));
        statement.bind(":reasoning_effort", row.reasoning_effort);
        statement.exec();
    });
}

// exec gives the number of changed rows; an unknown id deletes nothing and gives false instead of
// an error.
bool delete_provider_row(SQLite::Database& db, std::string_view id) {
    return sqlite_call([&] {
        SQLite::Statement statement(db, "DELETE FROM providers WHERE id=:id");
        statement.bind(":id", std::string(id));
        return statement.exec() > 0;
    });
}

// Example: 'sk-abc' and an older 'dpapi:AAAA' are both selected, since their first nine characters
// are not 'dpapi:v1:'. 'dpapi:v1:AAAA' is not selected, and NULL or empty keys fail api_key <> ''.
std::vector<StoredProviderKey> select_provider_keys_to_protect(SQLite::Database& db) {
    // Breaks the build if the prefix constant changes but the literal written out in the query
    // below does not.
    static_assert(kProtectedKeyPrefix == "dpapi:v1:", "the query and idx_providers_key_to_protect spell the prefix");
    return sqlite_call([&] {
        std::vector<StoredProviderKey> keys;
        // Word for word the WHERE of idx_providers_key_to_protect: SQLite uses a partial index only for a
        // query whose terms name the same literals. substr counts characters; the prefix is ASCII, and a
        // key whose first bytes are not UTF-8 differs anyway.
        SQLite::Statement query(db, "SELECT id, api_key FROM providers "
                                    "WHERE api_key <> '' AND substr(api_key, 1, 9) IS NOT 'dpapi:v1:'");
        while (query.executeStep()) keys.push_back({column_text(query, 0), column_text(query, 1)});
        return keys;
    });
}

// An id with no row updates nothing and raises no error. The key is written as given, so callers
// pass it in its stored form.
void update_provider_key(SQLite::Database& db, std::string_view id, std::string_view api_key) {
    sqlite_call([&] {
        SQLite::Statement update(db, "UPDATE providers SET api_key=:api_key WHERE id=:id");
        update.bind(":api_key", std::string(api_key));
        update.bind(":id", std::string(id));
        update.exec();
    });
}

// The six-character test admits both the current and the older prefix, and NULL keys never match
// it. Returning inside the loop leaves the later rows unstepped.
bool find_protected_provider_key(SQLite::Database& db, const std::function<bool(const std::string&)>& visit) {
    return sqlite_call([&] {
        SQLite::Statement query(db, fmt::format("SELECT api_key{}", kProtected));
        while (query.executeStep()) {
            if (visit(query.getColumn(0).getString())) return true;
        }
        return false;
    });
}

long long count_protected_provider_keys(SQLite::Database& db) {
    return sqlite_call([&] { return db.execAndGet(fmt::format("SELECT COUNT(*){}", kProtected)).getInt64(); });
}

// Counting and deleting share kSeededRow word for word, so the delete removes exactly the rows
// that were counted. A row with any column or its key changed is kept.
void remove_formerly_seeded_provider(const AppPaths& paths) {
    auto db = open_app_db(paths);
    sqlite_call([&] {
        if (db.execAndGet(fmt::format("SELECT COUNT(*){}", kSeededRow)).getInt() > 0)
            db.exec(fmt::format("DELETE{}", kSeededRow));
    });
}

}  // namespace hl
