#include "window/shell_context.h"

#include "util/app_error.h"
#include "window/asset_table.h"

namespace hl {

ShellContext build_shell_context() {
    ShellContext context;
    if (!find_embedded_asset(context.start_path))
        throw AppError::message("the executable carries no " + context.start_path);
    return context;
}

}  // namespace hl
