/*
 * Passes every query through to the /proc inspector and filters only list, down to the processes
 * whose environment holds variable_ with exactly value_.
 */
#include "platform/scoped_process_inspector.h"

#include <utility>

namespace hl::platform {

ScopedProcessInspector::ScopedProcessInspector(std::string variable, std::string value)
    : variable_(std::move(variable)), value_(std::move(value)) {}

std::vector<ProcessInfo> ScopedProcessInspector::list() const {
    auto all = real_->list();
    // An environment that can't be read gives nothing, which never equals value_, so that process
    // is dropped just like one without the variable.
    std::erase_if(all, [&](const ProcessInfo& info) { return real_->environment_value(info.pid, variable_) != value_; });
    return all;
}

std::optional<std::string> ScopedProcessInspector::environment_value(pid_t pid, std::string_view name) const {
    return real_->environment_value(pid, name);
}

std::optional<std::map<std::string, std::string, std::less<>>> ScopedProcessInspector::environment(pid_t pid) const {
    return real_->environment(pid);
}

std::optional<std::filesystem::path> ScopedProcessInspector::working_directory(pid_t pid) const {
    return real_->working_directory(pid);
}

}  // namespace hl::platform
