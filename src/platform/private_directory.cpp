#include "platform/private_directory.h"

#include <sys/stat.h>

#include "platform/posix_files.h"
#include "util/app_error.h"

namespace hl {

void create_private_directory(const std::filesystem::path& path) {
    // The mode is given to mkdir itself so the directory is never visible with wider rights; the umask
    // can only narrow it.
    check_os(platform::file_system_calls().mkdir(path.c_str(), 0700) == 0);
}

}  // namespace hl
