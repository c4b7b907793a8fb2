// A stand-in for the program in the update tests. With --apply-update it is the apply step, exactly
// as the program runs it; started any other way it appends one line naming its own size to
// "started.marker" in its working directory, so a test can tell which executable was started.

#include <filesystem>
#include <fstream>
#include <optional>

#include "update/apply_update_step.h"

int main(int argc, char** argv) {
    if (std::optional<int> status = hl::run_apply_update_mode(argc, argv)) return *status;
    std::error_code error;
    const auto size = std::filesystem::file_size("/proc/self/exe", error);
    std::ofstream("started.marker", std::ios::app) << "size " << (error ? 0 : size) << "\n";
    return 0;
}
