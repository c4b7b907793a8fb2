// The model of what Codex sends (codex_credential_sends) judged by the real Codex CLI. A generated table
// of config.toml and auth.json pairs, each with three providers Codex can be started on: the table
// `relay`, the table `spare` and the built-in `openai`, one of them active. Every provider of every pair is
// held against a run of the CLI: what it did at its start (ran, logged out), and the host and
// Authorization of each request it made. A run depends only on what Codex reads for that provider, so one
// run answers for every pair that gives it the same inputs; the runs of each auth.json form under each
// forced_login_method are a test case (a ctest entry) of their own, so that they go side by side.
#include <gmock/gmock.h>

#include <map>

#include "backups/codex_credentials.h"
#include "support/codex_cli/chatgpt_login.h"
#include "support/codex_cli/codex_cli.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace hl::test {
// Named, as the test files are compiled together in batches.
namespace credential_table {
namespace {

namespace fs = std::filesystem;

// KeyLogin*: a key and a login, auth_mode absent or as named; EmptyKeyLogin: "" as the key beside a login.
enum class AuthForm { None, Key, Login, KeyLogin, KeyLoginApikey, KeyLoginChatgpt, EmptyKeyLogin };
enum class TableForm { RequiresTrue, RequiresFalse, RequiresAbsent, EnvKey };
enum class Forced { Absent, Chatgpt, Api };
enum class Provider { Relay, Spare, Builtin };

constexpr AuthForm kAuthForms[] = {AuthForm::None,           AuthForm::Key,             AuthForm::Login,
                                   AuthForm::KeyLogin,       AuthForm::KeyLoginApikey,  AuthForm::KeyLoginChatgpt,
                                   AuthForm::EmptyKeyLogin};
constexpr TableForm kTableForms[] = {TableForm::RequiresTrue, TableForm::RequiresFalse, TableForm::RequiresAbsent,
                                     TableForm::EnvKey};
constexpr Provider kProviders[] = {Provider::Relay, Provider::Spare, Provider::Builtin};

const char* name_of(AuthForm form) {
    constexpr const char* names[] = {"NoAuth",         "Key",          "Login",        "KeyLogin",
                                     "KeyLoginApikey", "KeyLoginChatgpt", "EmptyKeyLogin"};
    return names[static_cast<int>(form)];
}
const char* name_of(TableForm form) {
    constexpr const char* names[] = {"RequiresTrue", "RequiresFalse", "NoRequires", "EnvKey"};
    return names[static_cast<int>(form)];
}
const char* name_of(Forced forced) {
    constexpr const char* names[] = {"", "ForcedChatgpt", "ForcedApi"};
    return names[static_cast<int>(forced)];
}
const char* name_of(Provider provider) {
    constexpr const char* names[] = {"relay", "spare", "openai"};
    return names[static_cast<int>(provider)];
}

constexpr char kApiKey[] = "sk-in-auth-json";
// Each table's own host and variable, and openai_base_url's host: a credential sent to the wrong one shows.
const std::string kPort = std::to_string(kCodexStubPort);
const std::map<Provider, std::string> kTableHost = {{Provider::Relay, "127.0.0.2:" + kPort},
                                                     {Provider::Spare, "127.0.0.4:" + kPort}};
const std::map<Provider, std::pair<std::string, std::string>> kEnvKey = {
    {Provider::Relay, {"HL_RELAY_KEY", "env-relay"}}, {Provider::Spare, {"HL_SPARE_KEY", "env-spare"}}};
const std::string kOpenAiBaseHost = "127.0.0.5:" + kPort;

// One pair of files.
struct Pair {
    AuthForm auth = AuthForm::None;
    TableForm relay = TableForm::RequiresTrue;
    TableForm spare = TableForm::RequiresTrue;
    bool openai_base_url = false;
    Forced forced = Forced::Absent;
    Provider active = Provider::Relay;

    std::string name() const {
        return std::string(name_of(auth)) + "_relay" + name_of(relay) + "_spare" + name_of(spare) +
               (openai_base_url ? "_OpenAiBaseUrl" : "") + name_of(forced) + "_active" + name_of(active);
    }

    std::string config() const {
        std::string text = "model = \"gpt-test\"\ncheck_for_update_on_startup = false\n";
        if (active != Provider::Builtin) text += std::string("model_provider = \"") + name_of(active) + "\"\n";
        if (openai_base_url) text += "openai_base_url = \"http://" + kOpenAiBaseHost + "/v1\"\n";
        if (forced == Forced::Chatgpt) text += "forced_login_method = \"chatgpt\"\n";
        if (forced == Forced::Api) text += "forced_login_method = \"api\"\n";
        for (const Provider table : {Provider::Relay, Provider::Spare}) {
            text += std::string("\n[model_providers.") + name_of(table) + "]\nname = \"" + name_of(table) +
                    "\"\nbase_url = \"http://" + kTableHost.at(table) + "/v1\"\nwire_api = \"responses\"\n";
            const TableForm form = table == Provider::Relay ? relay : spare;
            if (form == TableForm::RequiresTrue) text += "requires_openai_auth = true\n";
            if (form == TableForm::RequiresFalse) text += "requires_openai_auth = false\n";
            if (form == TableForm::EnvKey) text += "env_key = \"" + kEnvKey.at(table).first + "\"\n";
        }
        return text;
    }

    std::optional<std::string> auth_json() const {
        switch (auth) {
            case AuthForm::None: return std::nullopt;
            case AuthForm::Key: return Json{{"OPENAI_API_KEY", kApiKey}}.dump(2);
            case AuthForm::Login: return chatgpt_login().dump(2);
            case AuthForm::KeyLogin: return chatgpt_login({{"OPENAI_API_KEY", kApiKey}}).dump(2);
            case AuthForm::KeyLoginApikey:
                return chatgpt_login({{"OPENAI_API_KEY", kApiKey}, {"auth_mode", "apikey"}}).dump(2);
            case AuthForm::KeyLoginChatgpt:
                return chatgpt_login({{"OPENAI_API_KEY", kApiKey}, {"auth_mode", "chatgpt"}}).dump(2);
            case AuthForm::EmptyKeyLogin: return chatgpt_login({{"OPENAI_API_KEY", ""}}).dump(2);
        }
        return std::nullopt;
    }

    bool has_login() const { return auth != AuthForm::None && auth != AuthForm::Key; }
    // auth.json's OPENAI_API_KEY, when it holds a string.
    std::optional<std::string> api_key() const {
        if (auth == AuthForm::None || auth == AuthForm::Login) return std::nullopt;
        return auth == AuthForm::EmptyKeyLogin ? "" : kApiKey;
    }
};

// What Codex reads when started on `provider` under `pair`, beside the auth.json form and
// forced_login_method (its group): the table's own form, or for the built-in whether openai_base_url is
// set. Which provider is active doesn't enter: `-c model_provider` makes the one it names the active one.
std::string run_key(const Pair& pair, Provider provider) {
    if (provider == Provider::Builtin) return pair.openai_base_url ? "openaiWithBaseUrl" : "openai";
    return std::string("table") + name_of(provider == Provider::Relay ? pair.relay : pair.spare);
}

// The pairs: every auth.json form with every form of both tables, openai_base_url set or not, each
// provider active in turn; under a forced_login_method, only tables that say whether they take
// auth.json's credential (what it decides is decided before any table is read).
std::vector<Pair> pairs() {
    std::vector<Pair> all;
    for (const Forced forced : {Forced::Absent, Forced::Chatgpt, Forced::Api}) {
        for (const AuthForm auth : kAuthForms) {
            for (const TableForm relay : kTableForms) {
                for (const TableForm spare : kTableForms) {
                    const auto forced_form = [](TableForm f) {
                        return f == TableForm::RequiresTrue || f == TableForm::RequiresFalse;
                    };
                    if (forced != Forced::Absent && !(forced_form(relay) && forced_form(spare))) continue;
                    for (const bool base_url : {false, true}) {
                        for (const Provider active : kProviders) all.push_back({auth, relay, spare, base_url, forced, active});
                    }
                }
            }
        }
    }
    return all;
}

// One run of the CLI and every provider of every pair it answers for.
struct CliRun {
    std::string name;  // within its group
    Pair pair;          // the pair it runs on
    Provider provider;  // and the provider it starts
    std::vector<std::pair<Pair, Provider>> judged;
};

// The runs of one auth.json form under one forced_login_method: a test case, whose runs share a Codex
// home warmed by the first (a fresh one costs Codex as much again as the run itself).
struct RunGroup {
    std::string name;
    std::vector<CliRun> runs;
};

void PrintTo(const RunGroup& group, std::ostream* out) { *out << group.name; }

std::vector<RunGroup> run_groups() {
    std::vector<RunGroup> groups;
    std::map<std::string, std::pair<std::size_t, std::map<std::string, std::size_t>>> index;
    for (const Pair& pair : pairs()) {
        const std::string group_name = std::string(name_of(pair.auth)) + name_of(pair.forced);
        const auto group_at = index.emplace(group_name, std::pair(groups.size(), std::map<std::string, std::size_t>()));
        if (group_at.second) groups.push_back({group_name, {}});
        RunGroup& group = groups[group_at.first->second.first];
        std::map<std::string, std::size_t>& runs = group_at.first->second.second;
        for (const Provider provider : kProviders) {
            const auto run_at = runs.emplace(run_key(pair, provider), group.runs.size());
            if (run_at.second) group.runs.push_back({run_at.first->first, pair, provider, {}});
            group.runs[run_at.first->second].judged.emplace_back(pair, provider);
        }
    }
    return groups;
}

// One request the stand-ins logged.
struct Request {
    std::string host;
    std::string path;
    std::optional<std::string> authorization;
    bool turn = false;  // a model turn: a POST of .../responses or a message on its WebSocket
    std::string text() const {
        return host + path + " " + (authorization ? *authorization : "(no Authorization)");
    }
};

std::vector<Request> logged_requests(const fs::path& log) {
    std::vector<Request> requests;
    for (const Json& entry : stub_requests(log, true)) {
        Request request;
        request.host = entry.value("host", "");
        request.path = entry.value("path", "");
        request.path = request.path.substr(0, request.path.find('?'));
        if (entry["authorization"].is_string()) request.authorization = entry["authorization"].get<std::string>();
        request.turn = !entry.contains("method") && request.path.ends_with("/responses");
        requests.push_back(std::move(request));
    }
    return requests;
}

// What the CLI did at its start.
struct Observed {
    CodexStart start = CodexStart::Runs;
    bool failed_otherwise = false;  // it ended in error for a reason the model has no name for
    std::string output;
    std::vector<Request> requests;
};

// The host part of a URL as a Host header shows it: the port only when it isn't the scheme's own.
std::string host_of(const std::string& url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return {};
    const std::string scheme = url.substr(0, scheme_end);
    std::string host = url.substr(scheme_end + 3);
    host = host.substr(0, host.find('/'));
    if ((scheme == "https" && host.ends_with(":443")) || (scheme == "http" && host.ends_with(":80"))) {
        host.resize(host.rfind(':'));
    }
    return host;
}

std::string path_of(const std::string& url) {
    const std::size_t scheme_end = url.find("://");
    const std::size_t slash = scheme_end == std::string::npos ? std::string::npos : url.find('/', scheme_end + 3);
    return slash == std::string::npos ? "" : url.substr(slash);
}

const char* name_of(CodexStart start) {
    switch (start) {
        case CodexStart::Runs: return "runs";
        case CodexStart::LogsOut: return "logs out";
        case CodexStart::RefusesNoApiKey: return "refuses: no API key";
        case CodexStart::RefusesConfig: return "refuses the config";
    }
    return "?";
}

const char* name_of(SentCredential credential) {
    switch (credential) {
        case SentCredential::None: return "nothing";
        case SentCredential::ApiKey: return "the API key";
        case SentCredential::Login: return "the login";
        case SentCredential::EnvKey: return "the env_key variable";
    }
    return "?";
}

// The Authorization header a credential makes under `pair` for the provider.
std::optional<std::string> authorization_of(const ProviderSend& send, const Pair& pair, Provider provider) {
    switch (send.credential) {
        case SentCredential::None: return std::nullopt;
        case SentCredential::ApiKey: return pair.api_key() ? "Bearer " + *pair.api_key() : "(no key in auth.json)";
        case SentCredential::Login: return pair.has_login() ? kLoginAuthorization : "(no login in auth.json)";
        case SentCredential::EnvKey:
            if (provider == Provider::Builtin) return "(no env_key on the built-in)";
            return "Bearer " + kEnvKey.at(provider).second;
    }
    return std::nullopt;
}

// Where the model and the run disagree for one provider of one pair; empty when they agree. The run may
// have started another table than `provider`: its own host then stands for this table's.
std::vector<std::string> disagreements(const Pair& pair, Provider provider, const CliRun& run, const Observed& seen) {
    std::vector<std::string> found;
    const CodexSends model = codex_credential_sends(pair.config(), pair.auth_json());
    if (seen.failed_otherwise) {
        found.push_back("Codex failed at its start: " + seen.output.substr(seen.output.size() > 600 ? seen.output.size() - 600 : 0));
        return found;
    }
    if (model.start != seen.start) {
        found.push_back(std::string("start: the model says Codex ") + name_of(model.start) + ", it " + name_of(seen.start));
    }
    if (seen.start != CodexStart::Runs) {
        for (const Request& request : seen.requests) found.push_back("sent before it stopped: " + request.text());
        return found;
    }

    const auto answer = std::find_if(model.providers.begin(), model.providers.end(), [&](const ProviderSend& send) {
        return provider == Provider::Builtin ? send.builtin : !send.builtin && send.table == name_of(provider);
    });
    if (answer == model.providers.end()) {
        found.push_back("the model has no answer for this provider");
        return found;
    }
    if (answer->active != (pair.active == provider)) found.push_back("the model has it active wrongly");
    if (!answer->origin) {
        found.push_back("the model can't tell its origin");
        return found;
    }
    const std::string origin_host = host_of(*answer->origin);
    const std::optional<std::string> expected = authorization_of(*answer, pair, provider);
    const bool origin_is_openai = origin_host == "api.openai.com" || origin_host == "chatgpt.com";

    bool turn_seen = false;
    for (Request request : seen.requests) {
        if (run.provider != Provider::Builtin && run.provider != provider) {
            if (request.host == kTableHost.at(run.provider)) request.host = kTableHost.at(provider);
            if (request.authorization == "Bearer " + kEnvKey.at(run.provider).second) {
                request.authorization = "Bearer " + kEnvKey.at(provider).second;
            }
        }
        if (request.host == origin_host) {
            if (request.authorization != expected) {
                found.push_back("to " + request.host + request.path + " the model sends " + name_of(answer->credential) +
                                ", Codex sent " + (request.authorization ? *request.authorization : "no Authorization"));
            }
            if (request.turn && request.path.starts_with(path_of(*answer->origin))) turn_seen = true;
            continue;
        }
        // Codex's own calls to OpenAI: nothing, the login (it is OpenAI's), or the credential the model
        // sends there anyway.
        const bool openai = request.host == "api.openai.com" || request.host == "chatgpt.com";
        const bool allowed = openai && (!request.authorization ||
                                        (pair.has_login() && *request.authorization == kLoginAuthorization) ||
                                        (origin_is_openai && request.authorization == expected));
        if (!allowed) found.push_back("the model sends to " + origin_host + ", Codex sent " + request.text());
    }
    if (!turn_seen) found.push_back("the model sends the turn to " + *answer->origin + ", Codex sent none there");
    return found;
}

class CodexCliCredentialTable : public testing::TestWithParam<RunGroup> {
protected:
    static void SetUpTestSuite() { (void)codex_cli(); }

    // The CLI once, on the run's pair and provider, in a copy of the warmed home when there is one.
    Observed run_cli(const CliRun& run) {
        const fs::path at = dir_ / run.name;
        const fs::path home = at / "codex";
        const fs::path work = at / "work";
        fs::create_directories(work);
        if (fs::exists(warm_home_)) fs::copy(warm_home_, home, fs::copy_options::recursive);
        fs::create_directories(home);
        write_file(home / "config.toml", run.pair.config());
        if (const auto auth = run.pair.auth_json()) write_file(home / "auth.json", *auth);
        std::vector<std::string> arguments = {"exec", "--skip-git-repo-check"};
        if (run.pair.active != run.provider) {
            arguments.push_back("-c");
            arguments.push_back(std::string("model_provider=\"") + name_of(run.provider) + "\"");
        }
        arguments.push_back("hi");
        const CommandResult result = run_codex_offline(codex_cli(), home, work, at / "requests.jsonl", arguments, {}, tls_);

        Observed seen;
        seen.output = result.output;
        seen.requests = logged_requests(at / "requests.jsonl");
        const bool auth_left = fs::exists(home / "auth.json");
        if (result.status == 0) {
            seen.start = CodexStart::Runs;
        } else if (result.output.find("Logging out.") != std::string::npos && !auth_left) {
            seen.start = CodexStart::LogsOut;
        } else if (result.output.find("API key auth is missing a key") != std::string::npos && auth_left) {
            seen.start = CodexStart::RefusesNoApiKey;
        } else {
            seen.failed_otherwise = true;
        }
        // What Codex made of a home it ran in, without the pair and the session, warms the next runs'.
        if (!fs::exists(warm_home_) && result.status == 0) {
            fs::copy(home, warm_home_, fs::copy_options::recursive);
            for (const char* name : {"config.toml", "auth.json", "sessions"}) fs::remove_all(warm_home_ / name);
        }
        return seen;
    }

    TempDir dir_;
    // Codex starts the user's login shell to learn its environment: an empty home, not the machine's.
    ScopedEnv home_{"HOME", (dir_ / "home").c_str()};
    fs::path tls_ = dir_ / "tls";
    fs::path warm_home_ = dir_ / "warm-codex-home";
    ScopedEnv relay_key_{kEnvKey.at(Provider::Relay).first.c_str(), kEnvKey.at(Provider::Relay).second.c_str()};
    ScopedEnv spare_key_{kEnvKey.at(Provider::Spare).first.c_str(), kEnvKey.at(Provider::Spare).second.c_str()};
};

TEST_P(CodexCliCredentialTable, TheModelSaysWhatCodexSends) {
    HL_REQUIRE_CODEX_CLI();
    ASSERT_TRUE(make_openai_certificates(tls_));
    fs::create_directories(dir_ / "home");
    for (const CliRun& run : GetParam().runs) {
        const Observed seen = run_cli(run);
        SCOPED_TRACE("the run " + run.name + ": " + run.pair.name() + " started on " + name_of(run.provider) + "\n" +
                     run.pair.config() + run.pair.auth_json().value_or("(no auth.json)"));
        // The same fault in many pairs is told once, with the pairs it shows in.
        std::map<std::string, std::vector<std::string>> faults;
        for (const auto& [pair, provider] : run.judged) {
            for (const std::string& fault : disagreements(pair, provider, run, seen)) {
                std::vector<std::string>& where = faults[fault];
            // A fault of several requests is one fault of the pair.
            const std::string here = pair.name() + " on " + name_of(provider);
            if (where.empty() || where.back() != here) where.push_back(here);
            }
        }
        for (const auto& [fault, where] : faults) {
            std::string listing;
            for (const std::string& one : where) listing += "\n  " + one;
            ADD_FAILURE() << fault << "\nin " << where.size() << " of " << run.judged.size() << " pairs:" << listing;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, CodexCliCredentialTable, testing::ValuesIn(run_groups()),
                         [](const testing::TestParamInfo<RunGroup>& param) { return param.param.name; });

}  // namespace
}  // namespace credential_table
}  // namespace hl::test
