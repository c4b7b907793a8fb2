#include "update/update_operations.h"

#include "engine/engine.h"
#include "update/update_check.h"
#include "update/update_install.h"

namespace hl {

Json check_online_update(Engine& engine, const CheckOnlineUpdateArgs& arguments) {
    return check_online_update(engine.http_client, engine.update_settings, arguments.raw);
}

Json download_and_apply_update(Engine& engine, const DownloadAndApplyUpdateArgs& arguments) {
    return download_and_apply_update(engine.paths, engine.http_client, engine.update_settings, arguments.raw);
}

}  // namespace hl
