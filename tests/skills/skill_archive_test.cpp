// extract_zip_safely on archives built to break it: hostile names, links, lying sizes, bombs, and the
// boundaries of every limit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_tree.h"
#include "skills/skill_archive.h"
#include "support/app_error_assertions.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/zip_builder.h"

namespace hl::test {
namespace {

namespace fs = std::filesystem;

// An archive of one entry whose content is `size` zero bytes, padded with an archive comment so that
// the archive is exactly `length` bytes long.
std::string zeros_archive_of_length(std::size_t size, std::size_t length) {
    const std::vector<std::pair<std::string, std::string>> entries{{"z.bin", std::string(size, '\0')}};
    // The size with a one-byte comment, less that byte, is the archive with an empty comment. The
    // rest of `length` is then filled with comment bytes.
    const std::size_t bare = make_zip(entries, {.comment = "x"}).size() - 1;
    // Zeros compress well, but a large enough `size` can still outgrow `length`.
    if (bare > length) throw std::runtime_error("archive too long to pad");
    return make_zip(entries, {.comment = std::string(length - bare, 'c')});
}

std::vector<std::pair<std::string, std::string>> numbered_entries(std::size_t count) {
    std::vector<std::pair<std::string, std::string>> entries;
    // Names run from "f/0" to "f/<count-1>", each holding one byte.
    for (std::size_t i = 0; i < count; ++i) entries.emplace_back("f/" + std::to_string(i), "x");
    return entries;
}

class SkillArchiveTest : public ::testing::Test {
protected:
    std::size_t file_count() const {
        std::size_t count = 0;
        // Only regular files are counted, so directories created along the way are not.
        platform::walk_tree(out_.path(), [&](const fs::path&, platform::EntryType type) {
            if (type == platform::EntryType::File) ++count;
        });
        return count;
    }
    TempDir out_;
};

TEST_F(SkillArchiveTest, ExtractsFilesAndDirectoriesWithPlainNames) {
    // A leading "./" and a trailing-slash directory entry are both accepted.
    std::string zip = make_zip({{"./a/SKILL.md", "# A\n"}, {"a/sub/", ""}, {"a/x.txt", "one"}, {"a/x.txt2", "two"}});
    extract_zip_safely(zip, out_.path());
    EXPECT_EQ(read_file(out_ / "a/SKILL.md"), "# A\n");
    EXPECT_TRUE(fs::is_directory(out_ / "a/sub"));
    EXPECT_EQ(read_file(out_ / "a/x.txt"), "one");
}

TEST_F(SkillArchiveTest, RefusesNamesThatCouldLeaveTheDirectory) {
    for (std::string name : {"a\\b", "/a", "C:/a", "a/../b", "../a"}) {
        // The placeholder has the hostile name's length, so swapping it in with with_entry_name
        // keeps the archive's lengths unchanged.
        const std::string placeholder(name.size(), 'Q');
        std::string zip = with_entry_name(make_zip({{"ok.txt", "1"}, {placeholder, "2"}}), placeholder, name);
        TempDir out;
        EXPECT_APP_ERROR(extract_zip_safely(zip, out.path()), "ZIP contains an unsafe path: " + name) << name;
        // "/a" and "../a" would land beside the output directory, so nothing may appear there.
        EXPECT_FALSE(fs::exists(out.path().parent_path() / "a")) << name;
    }
}

TEST_F(SkillArchiveTest, LinkEntriesBecomeRegularFiles) {
    // The link's content is its target text, and it is written out as a regular file holding that
    // text.
    extract_zip_safely(make_zip({{"s/link", "/etc/passwd"}}, {.links = {"s/link"}}), out_.path());
    EXPECT_EQ(platform::entry_type(out_ / "s/link"), platform::EntryType::File);
    EXPECT_EQ(read_file(out_ / "s/link"), "/etc/passwd");
}

TEST_F(SkillArchiveTest, CountsEntriesBeforeWritingAny) {
    extract_zip_safely(make_zip(numbered_entries(2000)), out_.path());
    EXPECT_EQ(file_count(), 2000u);

    TempDir refused;
    // 2001 entries are refused with nothing written, so the count is checked before extraction
    // starts.
    EXPECT_APP_ERROR(extract_zip_safely(make_zip(numbered_entries(2001)), refused.path()),
                     "ZIP contains more than 2000 entries");
    EXPECT_TRUE(refused.entries().empty());
}

TEST_F(SkillArchiveTest, DeclaredSizesAreCheckedBeforeTheEntryIsWritten) {
    // One byte over the entry limit, as declared.
    std::string large = with_declared_size(make_zip({{"big", "tiny"}}), 52'428'801);
    EXPECT_APP_ERROR(extract_zip_safely(large, out_.path()), "ZIP entry exceeds 52428800 bytes");
    EXPECT_FALSE(fs::exists(out_ / "big"));

    // Five entries declared at 41,943,041 bytes pass alone and overflow the total at the fifth.
    std::vector<std::pair<std::string, std::string>> five;
    for (int i = 0; i < 5; ++i) five.emplace_back("e" + std::to_string(i), "");
    TempDir out;
    // 41,943,041 is under the entry limit. Four entries sum to 167,772,164, within 209,715,200,
    // and the fifth brings the total to 209,715,205.
    EXPECT_APP_ERROR(extract_zip_safely(with_declared_size(make_zip(five), 41'943'041), out.path()),
                     "ZIP expands beyond 209715200 bytes");
    EXPECT_FALSE(fs::exists(out / "e4"));
}

TEST_F(SkillArchiveTest, InflatedBytesCountWhenTheArchiveUnderstatesThem) {
    // 60 MiB of zeros that declare 100 bytes: stopped once the entry limit has been inflated.
    std::string bomb = with_declared_size(make_zip({{"bomb", std::string(60u << 20, '\0')}}), 100);
    EXPECT_APP_ERROR(extract_zip_safely(bomb, out_.path()), "ZIP entry exceeds 52428800 bytes");
    // The output may pass the limit by at most 65,536 bytes before inflation stops.
    EXPECT_LE(fs::file_size(out_ / "bomb"), 52'428'800u + 65'536u);
}

TEST_F(SkillArchiveTest, CompressionRatioBoundary) {
    // 100,999 bytes from a 1,000-byte archive passes and 101,000 is refused, so the ratio check
    // trips between 100.999 and 101.
    extract_zip_safely(zeros_archive_of_length(100'999, 1000), out_.path());
    EXPECT_EQ(fs::file_size(out_ / "z.bin"), 100'999u);

    TempDir out;
    EXPECT_APP_ERROR(extract_zip_safely(zeros_archive_of_length(101'000, 1000), out.path()),
                     "ZIP compression ratio is too high");
}

TEST_F(SkillArchiveTest, NoArchiveGivesTheReadersError) {
    EXPECT_APP_ERROR_KIND(extract_zip_safely("", out_.path()), ErrorKind::Zip, "Not a zip archive");
    // Input that starts with a local file header signature but has no valid archive behind it gets
    // the same Zip error as empty input.
    EXPECT_APP_ERROR_KIND(extract_zip_safely("PK\x03\x04 not really", out_.path()), ErrorKind::Zip, "Not a zip archive");
}

}  // namespace
}  // namespace hl::test
