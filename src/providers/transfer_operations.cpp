// export_providers, import_providers and test_provider_connection as the operation table calls them.
#include "engine/engine.h"
#include "providers/provider_connection.h"
#include "providers/provider_operations.h"
#include "providers/provider_transfer.h"
#include "providers/provider_wire.h"
#include "storage/database_snapshot.h"
#include "util/path_text.h"

namespace hl {

Json export_providers(Engine& engine, const ExportProvidersArgs& arguments) {
    ProviderExport file = export_providers(engine.paths, arguments.include_secrets);
    return Json{{"content", std::move(file.content)}, {"fileName", std::move(file.file_name)}};
}

Json import_providers(Engine& engine, const ImportProvidersArgs& arguments) {
    const std::string text = provider_import_text(arguments.content, arguments.bytes);
    // The user's way back from an import that went wrong, as for the other imports.
    const std::filesystem::path copy = snapshot_app_database(engine.paths, "before-provider-import");
    Json answer = provider_import_json(import_provider_file(engine.paths, text));
    answer["databaseBackup"] = path_text(copy);
    return answer;
}

Json test_provider_connection(Engine& engine, const TestProviderConnectionArgs& arguments) {
    return connection_report_json(
        test_provider_connection(engine.paths, engine.http_client, engine.waits.provider_request, arguments.record));
}

}  // namespace hl
