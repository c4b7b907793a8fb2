/*
 * Holds the window's sizing rule and the startup check that the executable carries its start page.
 */
#include "window/shell_context.h"

#include <algorithm>

#include "util/app_error.h"
#include "window/asset_table.h"

namespace hl {

WindowFit fit_window(const ShellContext& context, int area_width, int area_height) {
    // Each size is clamped to the work area on its own, including the minimum sizes.
    WindowFit fit{std::min(context.width, area_width), std::min(context.height, area_height),
                  std::min(context.min_width, area_width), std::min(context.min_height, area_height), false};
    // Maximizes whenever a size had to shrink: 1280×860 on a 1366×768 area gives a height of 768
    // and maximize true.
    fit.maximize = fit.width < context.width || fit.height < context.height;
    return fit;
}

ShellContext build_shell_context() {
    ShellContext context;
    if (!find_embedded_asset(context.start_path))
        throw AppError::message("the executable carries no " + context.start_path);
    return context;
}

}  // namespace hl
