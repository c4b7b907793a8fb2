// Replays every input that once broke a property of the fuzz target (tests/toml/regressions/).

#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "support/test_paths.h"
#include "toml/toml_properties.h"

namespace hl::toml {
namespace {

TEST(TomlRegressions, FuzzFindingsKeepTheirProperties) {
    auto dir = test::source_dir() / "tests" / "toml" / "regressions";
    std::size_t count = 0;
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
        ++count;
        try {
            properties::check_all(test::read_file(file.path()));
        } catch (const properties::Broken& broken) {
            ADD_FAILURE() << file.path().filename() << ": " << broken.what();
        }
    }
    EXPECT_GT(count, 0u);
}

}  // namespace
}  // namespace hl::toml
