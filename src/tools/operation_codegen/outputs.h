#pragma once
// What the generator writes from the declaration: the C++ argument structs and table rows, which the
// build makes in its own tree, and the page's OperationMap, which is committed.

#include <string>
#include <utility>
#include <vector>

#include "tools/operation_codegen/declaration.h"

namespace hl::codegen {

// {path relative to the generated source folder, text}: each folder's args header, lib/operation_rows.cpp
// and lib/result_records.h.
std::vector<std::pair<std::string, std::string>> cpp_outputs(const Declaration& declaration);

// ui/src/operation_map.ts.
std::string typescript_output(const Declaration& declaration);
// ui/src/result_records.ts: the sets and the result records.
std::string typescript_records_output(const Declaration& declaration);
// lib/result_records.h of the generated source folder: the sets and records as data, for the tests that
// hold each C++ writer to the declaration.
std::string cpp_records_output(const Declaration& declaration);

}  // namespace hl::codegen
