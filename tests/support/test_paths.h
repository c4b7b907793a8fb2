#pragma once
// Where the clone and its build tree are, found at run time: no compile names them, so a clone in
// another folder reuses the compiler cache. ctest names the build tree (a test program started by hand
// finds it beside itself), and the build tree's CMakeCache.txt names the clone.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace hl::test {

inline const std::filesystem::path& build_dir() {
    static const std::filesystem::path dir = [] {
        const char* set = std::getenv("HARBORLITE_BUILD_DIR");
        if (set != nullptr && *set != '\0') return std::filesystem::path(set);
        return std::filesystem::read_symlink("/proc/self/exe").parent_path();
    }();
    return dir;
}

// A value the build tree's CMakeCache.txt holds (`NAME:TYPE=value`), empty when it holds none.
inline std::string cmake_cache_value(const std::string& name) {
    std::ifstream cache(build_dir() / "CMakeCache.txt");
    for (std::string line; std::getline(cache, line);) {
        const std::size_t colon = line.find(':');
        const std::size_t equals = line.find('=');
        if (colon == name.size() && line.starts_with(name) && equals != std::string::npos) return line.substr(equals + 1);
    }
    return "";
}

inline const std::filesystem::path& source_dir() {
    static const std::filesystem::path dir = [] {
        const std::string named = cmake_cache_value("CMAKE_HOME_DIRECTORY");
        if (named.empty()) throw std::runtime_error((build_dir() / "CMakeCache.txt").string() + " names no source directory");
        return std::filesystem::path(named);
    }();
    return dir;
}

}  // namespace hl::test

