// export_providers, import_providers and test_provider_connection as the operation table calls them.
#include "engine/engine.h"
#include "providers/provider_connection.h"
#include "providers/provider_operations.h"
#include "providers/provider_transfer.h"

namespace hl {

Json export_providers(Engine& engine, const ExportProvidersArgs& arguments) {
    return export_providers(engine.paths, arguments.raw);
}

Json import_providers(Engine& engine, const ImportProvidersArgs& arguments) {
    return import_providers(engine.paths, arguments.raw);
}

Json test_provider_connection(Engine& engine, const TestProviderConnectionArgs& arguments) {
    return test_provider_connection(engine.paths, engine.http_client, engine.waits.provider_request, arguments.raw);
}

}  // namespace hl
