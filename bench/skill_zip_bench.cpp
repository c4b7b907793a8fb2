// Installing a skill archive of about 20 MB with 2,000 entries beside `unzip -q` of the same archive,
// once with incompressible content and once with content that inflates to several times the archive.
//
//   skill_zip_bench DIR [entries]
//
// Goals: one pass over the archive, each entry streamed into its file; peak memory bounded by the
// archive held in memory plus one entry's buffer, not by the inflated size.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

#include "skills/skill_install.h"
#include "storage/app_paths.h"

#include "child_run.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Deterministic bytes: `repeat` copies of each pseudo-random byte, so a larger repeat compresses more.
std::string content(std::size_t size, unsigned repeat, std::uint64_t& state) {
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes.append(std::min<std::size_t>(repeat, size - bytes.size()), static_cast<char>(state & 0xFF));
    }
    return bytes;
}

// One skill directory holding SKILL.md and entries - 1 further files of `entry_size` bytes.
void write_archive(const fs::path& path, int entries, std::size_t entry_size, unsigned repeat) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::vector<std::string> keep;  // libzip reads the buffers when the archive is closed
    keep.reserve(static_cast<std::size_t>(entries));
    keep.push_back("---\nname: Bench\n---\n");
    zip_file_add(archive, "bench/SKILL.md", zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0), 0);
    for (int i = 1; i < entries; ++i) {
        keep.push_back(content(entry_size, repeat, state));
        const std::string name = "bench/data/" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".bin";
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0), 0);
    }
    zip_close(archive);
}

// One read of the whole file: the window hands the install the archive's bytes already in memory.
std::string read_all(const fs::path& path) {
    std::string bytes(fs::file_size(path), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void run_case(const fs::path& dir, const char* label, int entries, std::size_t entry_size, unsigned repeat) {
    const fs::path archive = dir / (std::string(label) + ".zip");
    // Made in a child so the generated content never counts in the measured children's memory.
    in_child([&] { write_archive(archive, entries, entry_size, repeat); });
    const auto archive_bytes = fs::file_size(archive);
    const double inflated_mb = static_cast<double>(entry_size) * (entries - 1) / 1e6;
    std::printf("%s: %d entries, archive %.1f MB, inflated %.1f MB\n", label, entries, archive_bytes / 1e6, inflated_mb);

    for (int round = 0; round < 3; ++round) {
        const fs::path home = dir / "home";
        const fs::path data = dir / "data";
        const fs::path unzipped = dir / "unzipped";
        fs::remove_all(home);
        fs::remove_all(data);
        fs::remove_all(unzipped);
        fs::create_directories(home);
        fs::create_directories(data);
        const hl::AppPaths paths = hl::AppPaths::create(data, home);

        auto [held_s, held_kib] = in_child([&] { volatile auto size = read_all(archive).size(); (void)size; });
        // The install alone is timed inside the child, after the archive is in memory, and handed
        // back through a file; the child's peak still counts the archive, as the window's would.
        const fs::path timing = dir / "install-seconds";
        auto [child_s, install_kib] = in_child([&] {
            const std::string bytes = read_all(archive);
            const auto start = Clock::now();
            (void)hl::install_skills_from_zip(paths, bytes, home, nullptr, /*replace=*/false);
            std::ofstream(timing) << std::chrono::duration<double>(Clock::now() - start).count();
        });
        double install_s = 0;
        std::ifstream(timing) >> install_s;
        const std::string command = "unzip -q '" + archive.string() + "' -d '" + unzipped.string() + "'";
        auto [unzip_s, unzip_kib] = in_child([&] { ::_exit(std::system(command.c_str()) == 0 ? 0 : 1); });
        std::printf("  install %.3f s (its child %.3f s), peak %ld KiB (archive read alone: %ld KiB, %.3f s) | "
                    "unzip -q %.3f s, peak %ld KiB | %.2fx\n",
                    install_s, child_s, install_kib, held_kib, held_s, unzip_s, unzip_kib, install_s / unzip_s);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [entries]\n", argv[0]);
        return 2;
    }
    const fs::path dir = fs::absolute(argv[1]);
    fs::create_directories(dir);
    const int entries = argc > 2 ? std::atoi(argv[2]) : 2000;
    // Incompressible: 2,000 entries of about 10 KB make an archive just under 20 MiB.
    run_case(dir, "incompressible", entries, 10'000, 1);
    // Runs of 32 equal bytes: about 90 KB per entry, inflating to many times the archive.
    run_case(dir, "compressible", entries, 90'000, 32);
    fs::remove_all(dir);
    return 0;
}
