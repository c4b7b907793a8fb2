#pragma once
// The configuration the window is built from: the program's identity, the one window, the page.

#include <string>

namespace hl {

struct WindowColour {
    int red, green, blue, alpha;
};

struct ShellContext {
    std::string product_name = "Harborlite";
    std::string version = HARBORLITE_VERSION;
    std::string app_id = "com.harborlite.desktop";
    std::string window_label = "main";
    std::string title = "Harborlite";
    int width = 1280, height = 860;          // logical pixels
    int min_width = 960, min_height = 680;   // logical pixels
    WindowColour background{238, 240, 244, 255};  // the page's theme colour, shown before it paints
    std::string page_origin = "harborlite://app";
    std::string start_path = "/index.html";
};

// The window's first and smallest size on a screen whose work area (the screen less panels and docks)
// is `area_width` × `area_height` logical pixels: the configured sizes, each no larger than the area,
// so that the whole window, the notices along its bottom edge included, opens in view. A window made
// smaller than configured opens maximized, which a window manager fits into the area frame and all.
struct WindowFit {
    int width, height;
    int min_width, min_height;
    bool maximize;
};
WindowFit fit_window(const ShellContext& context, int area_width, int area_height);

// Checks that the executable carries the page it is about to show; AppError when it does not.
ShellContext build_shell_context();

}  // namespace hl
