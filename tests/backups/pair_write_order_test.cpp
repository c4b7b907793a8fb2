#include <gtest/gtest.h>

#include "backups/pair_write_order.h"

namespace hl {
namespace {

// A table that asks for OpenAI auth: Codex sends auth.json's key to its host.
std::string provider_at(const std::string& url) {
    return "model = \"m\"\nmodel_provider = \"p\"\n[model_providers.p]\nbase_url = \"" + url + "\"\nrequires_openai_auth = true\n";
}

const std::string kOld = provider_at("https://old.test/v1");
const std::string kNew = provider_at("https://new.test/v1");
const std::string kOldKey = R"({"OPENAI_API_KEY": "sk-old"})";
const std::string kNewKey = R"({"OPENAI_API_KEY": "sk-new"})";
const std::string kLogin = R"({"OPENAI_API_KEY": null, "tokens": {"access_token": "t"}})";
const std::string kLoginAndNewKey = R"({"OPENAI_API_KEY": "sk-new", "tokens": {"access_token": "t"}})";

// Each step as "name" or "-name" for a removal.
std::vector<std::string> steps(const PairTexts& now, const PairTexts& target) {
    std::vector<std::string> named;
    for (const PairWrite& write : key_safe_pair_writes(now, target))
        named.push_back((write.bytes ? "" : "-") + std::string(write.name));
    return named;
}

// Every moment between two steps sends each credential to its own host only.
TEST(KeySafePairWrites, NoMomentSendsACredentialElsewhere) {
    using Steps = std::vector<std::string>;
    struct Case {
        const char* label;
        PairTexts now;
        PairTexts target;
        Steps expected;
    };
    const Case cases[] = {
        {"a key for each host: auth.json goes until config.toml is in place", {kOld, kOldKey}, {kNew, kNewKey},
         Steps{"-auth.json", "config.toml", "auth.json"}},
        {"no key before: config.toml first", {kOld, std::nullopt}, {kNew, kNewKey}, Steps{"config.toml", "auth.json"}},
        {"no key after: auth.json first", {kOld, kOldKey}, {kNew, std::nullopt}, Steps{"-auth.json", "config.toml"}},
        {"one host: either order is safe", {kOld, kOldKey}, {provider_at("https://old.test/v2"), kNewKey},
         Steps{"config.toml", "auth.json"}},
        // The login alone would go to the new host, the new key to the old one.
        {"a key beside a ChatGPT login", {kOld, kLogin}, {kNew, kLoginAndNewKey}, Steps{"-auth.json", "config.toml", "auth.json"}},
        {"config.toml only", {kOld, kOldKey}, {kOld + "# note\n", kOldKey}, Steps{"config.toml"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(steps(c.now, c.target), c.expected) << c.label;
        EXPECT_EQ(pair_writes_take_auth_away(c.now, c.target), c.expected.size() == 3) << c.label;
        // Back again by the same moments.
        EXPECT_EQ(steps(c.target, c.now).size(), c.expected.size()) << c.label;
    }
}

}  // namespace
}  // namespace hl
