// export_providers, import_providers and test_provider_connection as the operation table calls them.
#include "engine/engine.h"
#include "providers/provider_connection.h"
#include "providers/provider_operations.h"
#include "providers/provider_transfer.h"
#include "providers/provider_wire.h"

namespace hl {

// Calls the path-based overload with include_secrets unchanged, then moves its content and file
// name into the answer.
Json export_providers(Engine& engine, const ExportProvidersArgs& arguments) {
    ProviderExport file = export_providers(engine.paths, arguments.include_secrets);
    return Json{{"content", std::move(file.content)}, {"fileName", std::move(file.file_name)}};
}

// Turns the request's content and bytes into import text, imports it with the tag
// "before-provider-import", and renders the outcome as JSON.
Json import_providers(Engine& engine, const ImportProvidersArgs& arguments) {
    return provider_import_json(import_provider_file(engine.paths, provider_import_text(arguments.content, arguments.bytes),
                                                     "before-provider-import"));
}

// The wait passed is the engine's provider_request one; the arguments supply only the record.
Json test_provider_connection(Engine& engine, const TestProviderConnectionArgs& arguments) {
    return connection_report_json(
        test_provider_connection(engine.paths, engine.http_client, engine.waits.provider_request, arguments.record));
}

}  // namespace hl
