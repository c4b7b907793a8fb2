#include "platform/staged_file.h"

#include <sys/stat.h>

#include <fmt/core.h>

#include <cerrno>
#include <optional>

#include "platform/posix_files.h"
#include "platform/private_directory.h"
#include "platform/uuid.h"
#include "util/app_error.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace hl {

TemporaryFileGuard::~TemporaryFileGuard() {
    if (!path_.empty()) static_cast<void>(platform::remove_file(path_));
}

std::string temporary_stem(const fs::path& target) {
    fs::path last = target.filename();
    std::string name = last.string();
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) name = "harborlite";
    return "." + name + ".";
}

std::string temporary_name(const fs::path& target) { return temporary_stem(target) + random_uuid_v4() + ".tmp"; }

namespace {

// Through a link only a regular file is replaced, or a missing one created in a folder that exists: a
// device, a FIFO or a directory at the far end is never swapped for a file, and no folder is made there.
void refuse_unsafe_link_target(const fs::path& link, const fs::path& target) {
    const auto refuse = [&](std::string_view why) {
        throw AppError::message(fmt::format("refusing to write through the link {}: {} {}", path_text(link), path_text(target), why));
    };
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) refuse("is not a regular file");
        return;
    }
    if (errno != ENOENT) throw AppError::io(errno);
    const fs::path parent = target.parent_path();
    if (::stat((parent.empty() ? fs::path(".") : parent).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        refuse("is in a folder that does not exist");
    }
}

}  // namespace

StagedFile stage_file(const fs::path& requested, std::string_view bytes, FilePermissions permissions) {
    // Users keep files in another folder and link them in; the link must keep pointing at the content.
    const fs::path target = platform::resolve_link_target(requested);
    if (target != requested) refuse_unsafe_link_target(requested, target);
    const std::optional<mode_t> existing = platform::existing_file_mode(target);
    if (existing && (*existing & S_IWUSR) == 0) throw AppError::io(EACCES);
    const fs::path parent = target.parent_path();
    if (!parent.empty() && target == requested) create_directories_with_mode(parent, 0777);

    const fs::path temporary = parent / temporary_name(target);
    // A replaced file keeps its permissions; a new one, or one holding secrets, is private to the user.
    const mode_t mode = permissions == FilePermissions::OwnerOnly ? 0600 : existing.value_or(0600);
    platform::FileDescriptor file = platform::create_new_file(temporary, mode);
    TemporaryFileGuard guard(temporary);
    platform::write_all(file.get(), bytes);
    platform::sync_file(file.get());
    file.close();
    return {target, temporary, std::move(guard)};
}

}  // namespace hl
