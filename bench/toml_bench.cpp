// Parsing and printing a generated config.toml of about 1 MB and 10 MB, beside toml++ on the same text.
// The parse should take at most 1.5 times as long as toml++'s, and ten times the text at most eleven
// times as long (the `10_against_1` benchmarks measure that ratio pair by pair).

#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>
#include <toml++/toml.h>

#include "platform/allocator_settings.h"
#include "toml/document.h"

namespace {

// Provider and MCP server tables with comments, arrays, inline tables, sub-tables and dotted keys,
// repeated until the text reaches `bytes`.
std::string generated_config(std::size_t bytes) {
    std::string text =
        "# Codex configuration\n"
        "model = \"gpt-5.5\"\n"
        "model_provider = \"p0\"\n"
        "model_reasoning_effort = \"high\"\n"
        "approval_policy = \"on-request\"\n\n";
    for (int i = 0; text.size() < bytes; ++i) {
        std::string n = std::to_string(i);
        text += "# provider " + n + "\n";
        text += "[model_providers.p" + n + "]\n";
        text += "name = \"Provider " + n + "\"\n";
        text += "base_url = \"https://api" + n + ".example.com/v1\"  # endpoint\n";
        text += "wire_api = \"responses\"\n";
        text += "requires_openai_auth = true\n";
        text += "query_params = { api-version = \"2025-0" + std::to_string(i % 9 + 1) + "-01\", retries = " + n + " }\n";
        text += "stream_idle_timeout_ms = 300_000\n\n";
        text += "[mcp_servers.\"server " + n + "\"]\n";
        text += "command = 'npx'\n";
        text += "args = [\n  \"-y\",\n  \"@example/server-" + n + "\",  # package\n  \"--port\", \"" + n + "\",\n]\n";
        text += "startup_timeout_sec = 12.5\n";
        text += "tools.allowed = [\"read\", \"write\", \"list\"]\n\n";
        text += "[mcp_servers.\"server " + n + "\".env]\n";
        text += "TOKEN = \"\\u00e9t\\u00e9-" + n + "\"\n";
        text += "PATH = '''C:\\Tools\\bin'''\n\n";
        text += "[[profiles.list]]\n";
        text += "model = \"gpt-" + n + "\"\n";
        text += "created = 2026-12-14T06:30:00Z\n\n";
    }
    return text;
}

const std::string& config(std::size_t megabytes) {
    static const std::string one = generated_config(1 << 20);
    static const std::string ten = generated_config(10 << 20);
    return megabytes == 1 ? one : ten;
}

// The program parses the string a file read has just made, and the document keeps it: each round
// gets a fresh copy of the text, made outside the timing as the read is.
std::string fresh_copy(benchmark::State& state, const std::string& text) {
    state.PauseTiming();
    std::string copy = text;
    state.ResumeTiming();
    return copy;
}

void BM_ParseOurs(benchmark::State& state) {
    const std::string& text = config(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        hl::toml::Document document = hl::toml::Document::parse(fresh_copy(state, text));
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseAndPrintOurs(benchmark::State& state) {
    const std::string& text = config(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        hl::toml::Document document = hl::toml::Document::parse(fresh_copy(state, text));
        std::string printed = document.text();
        benchmark::DoNotOptimize(printed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseTomlPlusPlus(benchmark::State& state) {
    const std::string& text = config(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        toml::table table = toml::parse(text);
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The 10 MB text against the 1 MB one in turn, CPU time of each: the ratio of a run stays fair when
// the shared machine's load changes between the separate benchmarks above.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

template <bool print>
void BM_TenAgainstOne(benchmark::State& state) {
    auto run = [](const std::string& text) {
        std::string read = text;  // what the file read gives the program, outside the timing
        double start = thread_cpu_ms();
        hl::toml::Document document = hl::toml::Document::parse(std::move(read));
        if constexpr (print) {
            std::string printed = document.text();
            benchmark::DoNotOptimize(printed);
        }
        benchmark::DoNotOptimize(document);
        return thread_cpu_ms() - start;
    };
    double one = 0, ten = 0;
    for (auto _ : state) {
        ten += run(config(10));
        for (int i = 0; i < 10; ++i) one += run(config(1)) / 10;
    }
    state.counters["1MB_ms"] = one / static_cast<double>(state.iterations());
    state.counters["10MB_ms"] = ten / static_cast<double>(state.iterations());
    state.counters["ratio"] = ten / one;
}

BENCHMARK(BM_ParseOurs)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndPrintOurs)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTomlPlusPlus)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenAgainstOne<false>)->Name("BM_ParseOurs/10_against_1")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenAgainstOne<true>)->Name("BM_ParseAndPrintOurs/10_against_1")->Unit(benchmark::kMillisecond);

}  // namespace

// The allocator runs with the settings the program sets at start-up; `--glibc-defaults` leaves glibc's
// own, under which each parse of the large text faults a fresh mapping in.
int main(int argc, char** argv) {
    bool glibc_defaults = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--glibc-defaults") == 0) {
            glibc_defaults = true;
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    if (!glibc_defaults) hl::platform::apply_allocator_settings();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
