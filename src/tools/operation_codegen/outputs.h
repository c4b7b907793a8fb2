#pragma once
// What the generator writes from the declaration: the C++ argument structs and table rows, which the
// build makes in its own tree, and the page's OperationMap, which is committed.

#include <string>
#include <utility>
#include <vector>

#include "tools/operation_codegen/declaration.h"

namespace hl::codegen {

// {path relative to the generated source folder, text}: each folder's args header and lib/operation_rows.cpp.
std::vector<std::pair<std::string, std::string>> cpp_outputs(const Declaration& declaration);

// ui/src/operation_map.ts.
std::string typescript_output(const Declaration& declaration);

}  // namespace hl::codegen
