// operation_codegen: the operation declaration to the C++ argument structs and rows, and to the page's
// OperationMap.
//   operation_codegen cpp <operations.toml> <generated source folder>
//   operation_codegen ts <operations.toml> <operation_map.ts>          writes the page's map and, beside
//                                                                      it, result_records.ts
//   operation_codegen check-ts <operations.toml> <operation_map.ts>    fails when either differs
#include <fmt/core.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "toml/document.h"
#include "tools/operation_codegen/outputs.h"
#include "util/app_error.h"

namespace {

// Opens in binary so the text is compared and returned byte for byte; an unopenable path gives
// nullopt rather than an error, which lets callers treat a missing file as one that differs.
std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Leaves an unchanged file alone, so what includes it is not built again.
void write_text(const std::string& path, const std::string& text) {
    // A missing file reads as nullopt, which never equals the text, so it is written.
    if (read_text(path) == text) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Checked after close so a failing final flush counts as well as a failing open or write.
    if (!out) throw hl::AppError::message("cannot write " + path);
}

// The declaration is read and parsed before the mode is looked at, so even an unknown mode fails
// first on an unreadable or faulty declaration.
int run(const std::string& mode, const std::string& declaration_path, const std::string& target) {
    const std::optional<std::string> text = read_text(declaration_path);
    if (!text) throw hl::AppError::message("cannot read " + declaration_path);
    const hl::codegen::Declaration declaration = hl::codegen::parse_declaration(*text);
    if (mode == "cpp") {
        for (const auto& [path, output] : hl::codegen::cpp_outputs(declaration)) write_text(target + "/" + path, output);
        return 0;
    }
    // The folder part of `target`, up to and including its last '/': "ui/src/operation_map.ts"
    // gives "ui/src/result_records.ts". With no '/', npos + 1 wraps to 0 and the file lands in the
    // current directory.
    const std::string records_path = target.substr(0, target.find_last_of('/') + 1) + "result_records.ts";
    const std::pair<std::string, std::string> pages[] = {{target, hl::codegen::typescript_output(declaration)},
                                                         {records_path, hl::codegen::typescript_records_output(declaration)}};
    if (mode == "ts") {
        for (const auto& [path, output] : pages) write_text(path, output);
        return 0;
    }
    if (mode == "check-ts") {
        // Every differing page is reported before returning, not just the first; a missing page
        // counts as differing.
        int status = 0;
        for (const auto& [path, output] : pages) {
            if (read_text(path) == output) continue;
            std::cerr << fmt::format("{} does not match {}: write it again with `cmake --build <build dir> --target "
                                     "operation_map` and commit it\n",
                                     path, declaration_path);
            status = 1;
        }
        return status;
    }
    std::cerr << "unknown mode " << mode << "\n";
    return 2;
}

}  // namespace

// Exit status: 2 for a bad command line or unknown mode, 1 for any parse or declaration error,
// otherwise what run returns.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: operation_codegen cpp|ts|check-ts <operations.toml> <target>\n";
        return 2;
    }
    try {
        return run(argv[1], argv[2], argv[3]);
    } catch (const hl::toml::ParseError& error) {
        std::cerr << argv[2] << ": " << error.message() << "\n";
    } catch (const hl::AppError& error) {
        std::cerr << argv[2] << ": " << error.text() << "\n";
    }
    return 1;
}
