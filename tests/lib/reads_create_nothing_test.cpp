// A read names a Codex home without making it: every read-only operation of the table, given a home
// that does not exist (named, or the default), answers or refuses and leaves it absent.
#include <set>

#include "lib/operation_table.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

class ReadsCreateNothingTest : public CodexHomeTest {};

TEST_F(ReadsCreateNothingTest, NoReadMakesTheCodexHomeItIsGiven) {
    const fs::path named = root_ / "no-such-home";
    fs::remove_all(codex_home_);  // the default home
    // The forms a read's arguments take: the home at the top, or in `input` with a provider record or a
    // config.toml text; each read takes one of them. A connection test goes nowhere but loopback.
    const Json provider = {{"id", "work"}, {"providerName", "Work"}, {"baseUrl", "http://127.0.0.1:9/v1"}, {"model", "m"}};
    const auto forms = [&](const std::optional<fs::path>& home) {
        std::vector<Json> all = {Json::object(), {{"input", provider}}, {{"input", {{"configText", ""}}}}};
        if (home)
            for (Json& arguments : all) (arguments.contains("input") ? arguments["input"] : arguments)["configDir"] = home->string();
        return all;
    };
    std::set<std::string> homeless;  // reads that took no form with a home
    for (const OperationEntry& entry : operation_table()) {
        if (entry.access != Access::ReadOnly) continue;
        for (const std::optional<fs::path>& home : {std::optional<fs::path>(named), std::optional<fs::path>()}) {
            bool taken = false;
            for (const Json& arguments : forms(home)) {
                try {
                    (void)run_operation(engine(), entry.name, arguments);
                    taken = true;
                } catch (const AppError& error) {
                    // Refused for what it holds rather than for its form: it was read all the same.
                    taken = taken || error.text().find("unknown field") == std::string::npos;
                }
                EXPECT_FALSE(fs::exists(named)) << entry.name << " " << arguments.dump();
                EXPECT_FALSE(fs::exists(codex_home_)) << entry.name << " made the default home: " << arguments.dump();
            }
            if (!taken && home) homeless.insert(std::string(entry.name));
        }
    }
    EXPECT_EQ(homeless, (std::set<std::string>{"check_online_update", "export_providers", "get_launch_outcome"}));
}

}  // namespace
}  // namespace hl::test
