// The switch's own work at 10 and 10,000 saved providers: a switch through the operation table of one
// open engine in each (CPU time, the two libraries taken in turn), without the process around it.
// The goals are about whole processes and are measured by process_bench.py (the switch, the listing
// beside the sqlite3 program); this one shows how much of a process's growth is the operation's.
//
//   provider_bench DIR [rounds]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "bench_clock.h"
#include "engine/engine.h"
#include "lib/startup.h"
#include "lib/operation_table.h"
#include "platform/allocator_settings.h"
#include "providers/provider_store.h"
#include "storage/app_db.h"
#include "util/json_text.h"

namespace fs = std::filesystem;

namespace {

using bench::cpu_seconds;
using bench::median;

struct Library {
    std::shared_ptr<hl::Engine> engine;
    fs::path home;
};

// `count` saved providers, each with its own key, and a Codex home on the first.
Library make_library(const fs::path& dir, int count) {
    fs::remove_all(dir);
    Library library{hl::open_engine(hl::AppPaths::create(dir / "data", dir / "home")), dir / "home"};
    fs::create_directories(library.home);
    std::ofstream(library.home / "config.toml") << "model = \"gpt-5.5\"\n";
    SQLite::Database db = hl::open_app_db(library.engine->paths);
    hl::ScopedTransaction transaction(db, hl::ScopedTransaction::Start::Immediate);
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        hl::ProviderRecord provider{.id = "p" + n,
                                    .provider_name = "Provider " + n,
                                    .base_url = "https://api" + n + ".example.com/v1",
                                    .model = "gpt-5.5",
                                    .api_key = "sk-bench-" + n + "-0123456789abcdef0123456789abcdef"};
        hl::upsert_provider_row(db, provider);
    }
    transaction.commit();
    return library;
}

// "prefix" followed by the number (appended, which g++ 12 does not misjudge as an overlapping copy).
std::string numbered(const char* prefix, int n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

double switch_cpu(Library& library, int to) {
    const std::string id = numbered("p", to);
    const hl::Json arguments{{"input",
                              {{"id", id},
                               {"providerName", numbered("Provider ", to)},
                               {"baseUrl", numbered("https://api", to) + ".example.com/v1"},
                               {"model", "gpt-5.5"},
                               {"hasApiKey", true}}}};
    const double start = cpu_seconds();
    const hl::Json state = hl::run_operation(*library.engine, "switch_provider", arguments);
    const double spent = cpu_seconds() - start;
    if (state.at("activeProviderId") != id) {
        std::fprintf(stderr, "switch left %s active\n", state.at("activeProviderId").dump().c_str());
        std::exit(1);
    }
    return spent;
}

void print_row(const char* what, const std::vector<double>& values, const char* unit_note = "") {
    std::printf("  %-44s %9.3f ms%s\n", what, median(values) * 1000, unit_note);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: provider_bench DIR [rounds]\n");
        return 2;
    }
    // As the program runs: its allocator settings come first.
    hl::platform::apply_allocator_settings();
    const fs::path dir = fs::absolute(argv[1]);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 30;
    // The key file lives under the bench's own directory, never the user's.
    ::setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);

    Library small = make_library(dir / "small", 10);
    Library large = make_library(dir / "large", 10000);

    // A warm-up switch each, then the two libraries in turn, the ratio taken pair by pair.
    switch_cpu(small, 1);
    switch_cpu(large, 1);
    std::vector<double> small_cpu, large_cpu, switch_ratio;
    for (int i = 0; i < rounds; ++i) {
        const int to = i % 2;
        small_cpu.push_back(switch_cpu(small, to));
        large_cpu.push_back(switch_cpu(large, to));
        switch_ratio.push_back(large_cpu.back() / small_cpu.back());
    }
    std::printf("switch_provider, CPU time, medians of %d\n", rounds);
    print_row("10 saved providers", small_cpu);
    print_row("10,000 saved providers", large_cpu);
    std::printf("  %-44s %9.2f x\n", "10,000 / 10 (median of pairs)", median(switch_ratio));

    small.engine.reset();
    large.engine.reset();
    fs::remove_all(dir);
    return 0;
}
