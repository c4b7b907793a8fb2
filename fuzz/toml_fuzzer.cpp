// libFuzzer target: the parser and the editor on any bytes (properties in tests/toml/toml_properties.h).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toml/toml_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        hl::toml::properties::check_all(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const hl::toml::properties::Broken& broken) {
        std::fprintf(stderr, "%s\n", broken.what());
        std::abort();
    }
    return 0;
}
