// The credential rule over a config.toml of many provider tables that each ask for OpenAI auth while
// auth.json holds only a ChatGPT login: every table is to be withheld (requires_openai_auth = false).
// Timed alone (keep_credentials_home) and as a switch preview through the operation table of an open
// engine, at 500, 2,000 and 10,000 tables, and at 10,000 tables that already say false (the anchor:
// the same file with nothing to withhold). CPU time, sizes taken in turn, ratios pair by pair.
//
//   credential_bench DIR [rounds]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backups/codex_credentials.h"
#include "bench_clock.h"
#include "engine/engine.h"
#include "lib/operation_table.h"
#include "lib/startup.h"
#include "platform/allocator_settings.h"
#include "util/json_text.h"

namespace fs = std::filesystem;

namespace {

constexpr char kLoginOnly[] = "{\n  \"tokens\": {\"access_token\": \"bench-token\", \"refresh_token\": \"r\"}\n}\n";

using bench::cpu_seconds;
using bench::median;

std::string config_of(int tables, bool asking) {
    std::string text = "model = \"gpt-5.5\"\nmodel_provider = \"t0\"\n";
    for (int i = 0; i < tables; ++i) {
        const std::string n = std::to_string(i);
        text += "\n[model_providers.t" + n + "]\nname = \"Table " + n + "\"\nbase_url = \"https://h" + n +
                ".example.com/v1\"\nwire_api = \"responses\"\nrequires_openai_auth = " + (asking ? "true" : "false") + "\n";
    }
    return text;
}

// One file and what it is timed on: the rule alone and the preview of a keyless switch.
struct Subject {
    const char* label;
    int tables;
    bool asking;
    hl::PairTexts pair;
    std::shared_ptr<hl::Engine> engine;
    std::vector<double> rule, preview;
};

Subject make_subject(const fs::path& dir, const char* label, int tables, bool asking) {
    Subject subject{label, tables, asking, {config_of(tables, asking), std::string(kLoginOnly)}, nullptr, {}, {}};
    fs::remove_all(dir);
    subject.engine = hl::open_engine(hl::AppPaths::create(dir / "data", dir / "home"));
    fs::create_directories(dir / "home");
    std::ofstream(dir / "home" / "config.toml") << *subject.pair.config;
    std::ofstream(dir / "home" / "auth.json") << kLoginOnly;
    return subject;
}

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

void time_rule(Subject& subject) {
    const double start = cpu_seconds();
    const hl::SafePair safe = hl::keep_credentials_home(subject.pair, std::nullopt, subject.pair);
    subject.rule.push_back(cpu_seconds() - start);
    check(safe.tables_withheld.size() == static_cast<std::size_t>(subject.asking ? subject.tables : 0),
          "the rule withheld another number of tables");
}

void time_preview(Subject& subject) {
    const hl::Json arguments{{"input",
                              {{"id", "bench"},
                               {"providerName", "Bench"},
                               {"baseUrl", "https://bench.example.com/v1"},
                               {"model", "gpt-5.5"}}}};
    const double start = cpu_seconds();
    const hl::Json answer = hl::run_operation(*subject.engine, "preview_provider_switch", arguments);
    subject.preview.push_back(cpu_seconds() - start);
    check(answer.value("credentialNotes", hl::Json::array()).size() == static_cast<std::size_t>(subject.asking ? subject.tables : 0),
          "the preview withheld another number of tables");
}

void print_ratio(const char* what, const std::vector<double>& a, const std::vector<double>& b, const char* goal) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
    std::printf("    %-40s %7.2f x  (%s)\n", what, median(ratios), goal);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: credential_bench DIR [rounds]\n");
        return 2;
    }
    hl::platform::apply_allocator_settings();
    const fs::path dir = fs::absolute(argv[1]);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    ::setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);

    std::vector<Subject> subjects;
    subjects.push_back(make_subject(dir / "500", "500 to withhold", 500, true));
    subjects.push_back(make_subject(dir / "2000", "2,000 to withhold", 2000, true));
    subjects.push_back(make_subject(dir / "10000", "10,000 to withhold", 10000, true));
    subjects.push_back(make_subject(dir / "10000-false", "10,000 already false", 10000, false));

    // A warm-up each, then the files in turn, round by round.
    for (Subject& subject : subjects) {
        time_rule(subject);
        time_preview(subject);
        subject.rule.clear();
        subject.preview.clear();
    }
    for (int i = 0; i < rounds; ++i) {
        for (Subject& subject : subjects) time_rule(subject);
        for (Subject& subject : subjects) time_preview(subject);
    }

    for (const bool preview : {false, true}) {
        std::printf("%s, CPU time, medians of %d\n", preview ? "preview_provider_switch (keyless)" : "keep_credentials_home", rounds);
        for (const Subject& subject : subjects)
            std::printf("    %-40s %9.2f ms\n", subject.label, median(preview ? subject.preview : subject.rule) * 1000);
        const auto times = [&](int at) -> const std::vector<double>& { return preview ? subjects[at].preview : subjects[at].rule; };
        print_ratio("2,000 / 500 (4x the tables)", times(1), times(0), "goal: within 5x");
        print_ratio("10,000 / 2,000 (5x the tables)", times(2), times(1), "goal: within 6.25x, the same rate");
        print_ratio("10,000 withheld / 10,000 already false", times(2), times(3), "goal: within 2x");
    }

    subjects.clear();
    fs::remove_all(dir);
    return 0;
}
