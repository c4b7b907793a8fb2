#pragma once
// The process table narrowed to the processes whose environment holds one variable with one value,
// which children inherit down their trees: a test's own processes, never a program elsewhere on the
// machine nor a test running beside it.

#include <memory>
#include <string>

#include "platform/process_table.h"

namespace hl::platform {

class ScopedProcessInspector : public ProcessInspector {
public:
    ScopedProcessInspector(std::string variable, std::string value);
    std::vector<ProcessInfo> list() const override;
    std::optional<std::string> environment_value(pid_t pid, std::string_view name) const override;
    std::optional<std::map<std::string, std::string, std::less<>>> environment(pid_t pid) const override;
    std::optional<std::filesystem::path> working_directory(pid_t pid) const override;

private:
    std::string variable_;
    std::string value_;
    std::shared_ptr<const ProcessInspector> real_ = proc_process_inspector();
};

}  // namespace hl::platform
