/*
 * Checks validate_update_zip against archives built in memory. Each case is written to a fresh
 * numbered file in a temp directory and validated with the default or the given limits. A case
 * expects either no exception or an AppError whose text, and sometimes kind, is pinned. The cases
 * cover which layouts hold the program, unsafe names, links, duplicates, encryption, entry counts,
 * size and ratio limits, and files that cannot be read as archives.
 */
#include "update/update_package_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_error_assertions.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/zip_builder.h"

namespace hl {
namespace {

using test::ZipEntrySpec;

const std::string kWrongLayout = "ZIP must contain one Harborlite directory with Harborlite.exe";

class UpdatePackageCheck : public ::testing::Test {
protected:
    // The counter yields p1.zip, p2.zip and so on, so no case reads a file written by an earlier
    // one.
    std::filesystem::path package(const std::string& bytes) {
        const auto path = dir.path() / ("p" + std::to_string(++count) + ".zip");
        test::write_file(path, bytes);
        return path;
    }
    void validate(const std::vector<ZipEntrySpec>& entries, const UpdatePackageLimits& limits = {}) {
        validate_update_zip(package(test::make_zip_entries(entries)), limits);
    }

    test::TempDir dir;
    int count = 0;
};

TEST_F(UpdatePackageCheck, AcceptedLayouts) {
    // The program may sit at the root, at any depth below one directory, or behind a ./ prefix,
    // and in any letter case.
    EXPECT_NO_THROW(validate({{.name = "harborlite", .content = "new"}}));
    EXPECT_NO_THROW(validate({{.name = "app/"}, {.name = "app/bin/deep/HarborLite", .content = "new"},
                              {.name = "app/README", .content = "r"}}));
    EXPECT_NO_THROW(validate({{.name = "./app/harborlite", .content = "new"}}));
    // Attributes from MS-DOS are never read as a link.
    EXPECT_NO_THROW(validate({{.name = "app/harborlite", .content = "x", .made_on_dos = true,
                               .dos_attributes = 0xA000u << 16}}));
}

TEST_F(UpdatePackageCheck, EntryRules) {
    struct Case {
        std::vector<ZipEntrySpec> entries;
        std::string error;
    };
    // Names with .., a leading slash, a drive letter or a backslash are refused as unsafe. A
    // second top-level entry, a program name with a suffix, or no program at all fail the layout.
    const std::vector<Case> cases = {
        {{{.name = "app/../harborlite", .content = "x"}}, "ZIP contains an unsafe path: app/../harborlite"},
        {{{.name = "/app/harborlite", .content = "x"}}, "ZIP contains an unsafe path: /app/harborlite"},
        {{{.name = "C:/app/harborlite", .content = "x"}}, "ZIP contains an unsafe path: C:/app/harborlite"},
        {{{.name = "app\\harborlite", .content = "x"}}, "ZIP contains an unsafe path: app\\harborlite"},
        {{{.name = "app/harborlite", .content = "x"}, {.name = "app/link", .content = "/etc", .unix_mode = 0120777}},
         "ZIP contains a symbolic link"},
        {{{.name = "app/harborlite", .content = "x"}, {.name = "other", .content = "y"}}, kWrongLayout},
        {{{.name = "app/harborlite.exe", .content = "x"}}, kWrongLayout},
        {{{.name = "app/readme", .content = "x"}}, kWrongLayout},
        // Only a plain file is the program: not a directory of its name, however it is marked.
        {{{.name = "harborlite/"}, {.name = "harborlite/README", .content = "read me"}}, kWrongLayout},
        {{{.name = "app/harborlite", .unix_mode = 040755}, {.name = "app/README", .content = "r"}}, kWrongLayout},
        // Two files that both match: either could be taken for the program.
        {{{.name = "H/Harborlite", .content = "x"}, {.name = "H/harborlite", .content = "y"}},
         "ZIP contains more than one Harborlite.exe: H/Harborlite and H/harborlite"},
        {{{.name = "H/harborlite", .content = "x"}, {.name = "H/bin/HARBORLITE", .content = "y"}},
         "ZIP contains more than one Harborlite.exe: H/bin/HARBORLITE and H/harborlite"},
    };
    // Each failure is labelled by its first entry's name. In the duplicate message the two names
    // appear sorted, H/bin/HARBORLITE before H/harborlite, not in archive order.
    for (const Case& c : cases) EXPECT_APP_ERROR(validate(c.entries), c.error) << c.entries.front().name;
}

TEST_F(UpdatePackageCheck, EncryptedEntryFailsWithTheReadersText) {
    EXPECT_APP_ERROR_KIND(validate({{.name = "app/harborlite", .content = "x", .encrypted = true}}), ErrorKind::Zip,
                          "No password provided");
}

// 1999 fillers plus the program make 2000 entries, which is accepted. A 2001st entry is refused,
// and so is an empty archive, so the default range is 1 to 2000.
TEST_F(UpdatePackageCheck, EntryCountLimits) {
    std::vector<ZipEntrySpec> entries;
    for (int i = 0; i < 1999; ++i) entries.push_back({.name = "app/f" + std::to_string(i), .content = "x"});
    entries.push_back({.name = "app/harborlite", .content = "x"});
    EXPECT_NO_THROW(validate(entries));
    entries.push_back({.name = "app/one-more", .content = "x"});
    EXPECT_APP_ERROR(validate(entries), "ZIP has an invalid number of entries");
    EXPECT_APP_ERROR(validate({}), "ZIP has an invalid number of entries");
}

// 52,428,801 is one byte over 50 MiB (52,428,800).
TEST_F(UpdatePackageCheck, SizeLimitsOnEntriesAndTheirSum) {
    // The real limit on one entry: zeros inflate fast and compress small.
    EXPECT_APP_ERROR(validate({{.name = "app/harborlite", .content = std::string(52'428'801, '\0')}}),
                     "ZIP expands beyond the allowed size");
    // Four entries of 1000 bytes each sit exactly at both the entry limit and the sum limit and
    // pass, so both limits are inclusive. A fifth entry makes 5000 bytes and is refused.
    const UpdatePackageLimits small{.max_entry_bytes = 1000, .max_total_bytes = 4000};
    std::vector<ZipEntrySpec> entries = {{.name = "app/harborlite", .content = std::string(1000, 'a')}};
    for (int i = 0; i < 3; ++i) entries.push_back({.name = "app/f" + std::to_string(i), .content = std::string(1000, 'a')});
    EXPECT_NO_THROW(validate(entries, small));  // exactly the sum limit
    entries.push_back({.name = "app/f4", .content = std::string(1000, 'a')});
    EXPECT_APP_ERROR(validate(entries, small), "ZIP expands beyond the allowed size");
}

TEST_F(UpdatePackageCheck, CompressionRatioIsTheIntegerQuotient) {
    const std::string bytes = test::make_zip({{"app/harborlite", std::string(200'000, '\0')}});
    const auto path = package(bytes);
    // The ratio is the uncompressed size over the whole archive's size, by integer division. For
    // an archive of 400 bytes it would be 500, accepted at max_ratio 500 and refused at 499.
    const std::uint64_t ratio = 200'000 / bytes.size();
    ASSERT_GT(ratio, 10u);
    EXPECT_NO_THROW(validate_update_zip(path, {.max_ratio = ratio}));
    EXPECT_APP_ERROR(validate_update_zip(path, {.max_ratio = ratio - 1}), "ZIP compression ratio is too high");
}

TEST_F(UpdatePackageCheck, UnreadableFiles) {
    // A missing file fails as an I/O error carrying the operating system's text, while bytes that
    // are not an archive fail as a zip error.
    EXPECT_APP_ERROR_KIND(validate_update_zip(dir.path() / "missing.zip"), ErrorKind::Io,
                          "No such file or directory (os error 2)");
    EXPECT_APP_ERROR_KIND(validate_update_zip(package("not a zip")), ErrorKind::Zip, "Not a zip archive");
    // An empty file reads as an archive without entries.
    EXPECT_APP_ERROR(validate_update_zip(package("")), "ZIP has an invalid number of entries");
}

}  // namespace
}  // namespace hl
