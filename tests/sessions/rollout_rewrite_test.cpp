// Rewriting the provider recorded in rollout files.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "sessions/session_home_fixture.h"
#include "sessions/rollout_rewrite.h"
#include "support/app_error_assertions.h"
#include "support/temp_dir.h"

namespace hl::test {
namespace {

// Each case pairs an input line with the expected rewritten line, or with nullptr when the line
// must come back as nullopt.
TEST(RolloutLineTest, RewritesOnlyTheProviderFieldsThatCount) {
    struct Case {
        const char* line;
        const char* expected;  // nullptr: the line stays as it is
    };
    // Further cases: a provider that is already new leaves the line as it is, a missing key is not
    // added, and a null or non-string value is replaced.
    const Case cases[] = {
        // session_meta: payload and the line itself; output compact, keys in order
        {R"({"type":"session_meta", "payload":{"model_provider":"old","id":"x"}})",
         R"({"payload":{"id":"x","model_provider":"new"},"type":"session_meta"})"},
        {R"({"type":"session_meta","payload":{"model_provider":"new"}})", nullptr},
        {R"({"type":"session_meta","payload":{"id":"x"}})", nullptr},
        {R"({"type":"session_meta","payload":{"modelProvider":null}})",
         R"({"payload":{"modelProvider":"new"},"type":"session_meta"})"},
        {R"({"type":"session","model_provider":7})", R"({"model_provider":"new","type":"session"})"},
        {R"({"model":"m","type":"session","modelProvider":"old"})",
         R"({"model":"m","modelProvider":"new","type":"session"})"},
        // other types: top level and payload untouched, session objects still examined
        {R"({"type":"turn","model_provider":"old","payload":{"model_provider":"old"}})", nullptr},
        {R"({"model_provider":"old","session":{"modelProvider":"old"}})",
         R"({"model_provider":"old","session":{"modelProvider":"new"}})"},
        {R"({"session_meta":{"model_provider":{"a":1}}})", R"({"session_meta":{"model_provider":"new"}})"},
        // what the serializer does to a changed line: last duplicate wins, minimal escapes, short numbers
        {R"({"type":"session","model_provider":"a","model_provider":"b","t":"\u00e9\/","n":1.50})",
         R"({"model_provider":"new","n":1.5,"t":"é/","type":"session"})"},
        // an escape can spell the key
        {R"({"type":"session","model\u005fprovider":"old"})", R"({"model_provider":"new","type":"session"})"},
        // not JSON, or not an object
        {"", nullptr},
        {R"({"type":"session","model_provider":"old")", nullptr},
        {R"(["model_provider"])", nullptr},
        {"\xEF\xBB\xBF{\"type\":\"session\",\"model_provider\":\"old\"}", nullptr},
    };
    // value_or("(unchanged)") makes an unexpected nullopt readable in the failure output.
    for (const Case& c : cases) {
        const auto rewritten = rewrite_rollout_line(c.line, "new");
        if (c.expected == nullptr) {
            EXPECT_FALSE(rewritten.has_value()) << c.line << " -> " << rewritten.value_or("");
        } else {
            EXPECT_EQ(rewritten.value_or("(unchanged)"), c.expected) << c.line;
        }
    }
}

TEST(RolloutLineTest, DeepNestingIsLeftAsItIs) {
    // 100,000 nested arrays. The rewrite returns nullopt rather than descending to the key inside.
    std::string deep(100'000, '[');
    deep += "\"model_provider\"";
    deep.append(100'000, ']');
    EXPECT_FALSE(rewrite_rollout_line(deep, "new").has_value());
}

TEST(RolloutLineTest, TemporaryNameReplacesTheLastExtension) {
    // The part after the last dot is replaced with the token and .tmp. A leading dot does not
    // count as an extension, and a name with no dot simply gets the suffix.
    EXPECT_EQ(rollout_temporary_name("rollout-1.jsonl", "ab"), "rollout-1.ab.tmp");
    EXPECT_EQ(rollout_temporary_name("a.b.c", "ab"), "a.b.ab.tmp");
    EXPECT_EQ(rollout_temporary_name(".hidden", "ab"), ".hidden.ab.tmp");
    EXPECT_EQ(rollout_temporary_name("plain", "ab"), "plain.ab.tmp");
}

class RolloutFileTest : public ::testing::Test {
protected:
    // Each call overwrites the same rollout-1.jsonl in the test's own temporary directory.
    fs::path file(const std::string& bytes) {
        const fs::path path = dir_ / "rollout-1.jsonl";
        write_file(path, bytes);
        return path;
    }
    TempDir dir_;
};

TEST_F(RolloutFileTest, ChangedFileKeepsOtherLinesByteForByteAndEndsEveryLineWithLineFeed) {
    // CRLF endings become LF, and the unterminated last line gains one. Lines that are not changed
    // keep their bytes, including the spacing inside them. Mode 0640 survives, and no temporary
    // file remains.
    const fs::path path = file("not json\r\n{\"type\":\"session_meta\",\"payload\":{\"model_provider\":\"old\"}}\r\n"
                               "\r\n{ \"keep\" : \"  spaced \" }");
    ::chmod(path.c_str(), 0640);
    EXPECT_TRUE(rewrite_rollout_file(path, "new"));
    EXPECT_EQ(read_file(path), "not json\n{\"payload\":{\"model_provider\":\"new\"},\"type\":\"session_meta\"}\n"
                               "\n{ \"keep\" : \"  spaced \" }\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"rollout-1.jsonl"});
}

// Codex indexes a rollout by byte offsets: a shorter name keeps the line's length with JSON whitespace.
TEST_F(RolloutFileTest, AShorterProviderKeepsTheLineLengthSoLaterOffsetsStayTrue) {
    // a-longer-name (13 bytes) becomes short (5 bytes), so 8 bytes of whitespace pad the line. The
    // turn line stays at first.size()+1, and the file totals first.size()+12, which is the 11-byte
    // turn line plus the first newline.
    const std::string first = "{\"payload\":{\"model_provider\":\"a-longer-name\"},\"type\":\"session_meta\"}";
    const fs::path path = file(first + "\n{\"turn\":1}\n");
    EXPECT_TRUE(rewrite_rollout_file(path, "short"));
    const std::string text = read_file(path);
    EXPECT_EQ(text.find("{\"turn\":1}"), first.size() + 1);
    EXPECT_EQ(text.size(), first.size() + 12);
    EXPECT_EQ(parse_json_text(text.substr(0, first.size())).at("payload").at("model_provider"), "short");
}

TEST_F(RolloutFileTest, UnchangedFilesAreNotWritten) {
    // An empty file, and a file already at new, both return false. The latter keeps its CRLF and
    // its missing final newline, and its stamp does not move.
    for (const std::string& bytes : {std::string(), std::string("{\"type\":\"session_meta\",\"payload\":{\"model_provider\":\"new\"}}\r\nx")}) {
        const fs::path path = file(bytes);
        const std::string stamp = file_stamp(path);
        EXPECT_FALSE(rewrite_rollout_file(path, "new"));
        EXPECT_EQ(read_file(path), bytes);
        EXPECT_EQ(file_stamp(path), stamp);
        EXPECT_EQ(dir_.entries(), std::vector<std::string>{"rollout-1.jsonl"});
    }
}

TEST_F(RolloutFileTest, InvalidUtf8FailsAndLeavesNothingBehind) {
    // The second line is invalid UTF-8. The error names the path, the file is unchanged, and no
    // temporary file remains.
    const std::string bytes = "{\"type\":\"session\",\"model_provider\":\"old\"}\n\xFF\xFE\n";
    const fs::path path = file(bytes);
    EXPECT_APP_ERROR(rewrite_rollout_file(path, "new"), path.string() + ": stream did not contain valid UTF-8");
    EXPECT_EQ(read_file(path), bytes);
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"rollout-1.jsonl"});
}

TEST_F(RolloutFileTest, PathsThatAreNotRegularFilesAreLeftAlone) {
    // A folder, a missing path and a FIFO all return false and leave nothing new behind.
    fs::create_directories(dir_ / "folder.jsonl");
    ASSERT_EQ(::mkfifo((dir_ / "fifo.jsonl").c_str(), 0600), 0);
    for (const char* name : {"folder.jsonl", "missing.jsonl", "fifo.jsonl"}) {
        EXPECT_FALSE(rewrite_rollout_file(dir_ / name, "new")) << name;
    }
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"fifo.jsonl", "folder.jsonl"}));
}

TEST_F(RolloutFileTest, LinesAppendedDuringTheRewriteAreKept) {
    const fs::path path = file("{\"type\":\"session\",\"model_provider\":\"old\"}\n");
    int appends = 0;
    // The observer runs twice. The first run appends a line, so the rewrite goes again and keeps
    // that line after the rewritten one.
    EXPECT_TRUE(rewrite_rollout_file_observed(path, "new", [&] {
        if (appends++ == 0) std::ofstream(path, std::ios::app) << "{\"appended\":1}\n";
    }));
    EXPECT_EQ(appends, 2);
    EXPECT_EQ(read_file(path), "{\"model_provider\":\"new\",\"type\":\"session\"}\n{\"appended\":1}\n");
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"rollout-1.jsonl"});

    // A file that never holds still is given up on, unchanged.
    write_file(path, "{\"type\":\"session\",\"model_provider\":\"old\"}\n");
    // Here every observer run appends a line. The four x lines show four attempts before the
    // rewrite gives up and leaves the file's lines unrewritten.
    EXPECT_APP_ERROR(rewrite_rollout_file_observed(path, "newer", [&] { std::ofstream(path, std::ios::app) << "x\n"; }),
                     "rollout file kept changing while it was rewritten: " + path.string());
    EXPECT_EQ(read_file(path), "{\"type\":\"session\",\"model_provider\":\"old\"}\nx\nx\nx\nx\n");
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"rollout-1.jsonl"});
}

TEST_F(RolloutFileTest, LongLinesAreRewrittenWhole) {
    // A 20 MiB line is rewritten whole, and the unterminated last line also gets a newline.
    const std::string text(20 << 20, 'a');
    const fs::path path = file("{\"type\":\"session\",\"model_provider\":\"old\",\"x\":\"" + text + "\"}\n" + text);
    EXPECT_TRUE(rewrite_rollout_file(path, "new"));
    EXPECT_EQ(read_file(path), "{\"model_provider\":\"new\",\"type\":\"session\",\"x\":\"" + text + "\"}\n" + text + "\n");

    // Many files share one read buffer: a short file after a long one sees only its own bytes.
    const fs::path short_file = dir_ / "rollout-2.jsonl";
    const fs::path unchanged = dir_ / "rollout-3.jsonl";
    write_file(short_file, "{\"type\":\"session\",\"model_provider\":\"old\"}\nend");
    write_file(unchanged, "{\"type\":\"session\",\"model_provider\":\"newer\"}\n");
    const std::vector<fs::path> files{path, short_file, unchanged};
    // rollout_files_needing_rewrite lists the same files that rewrite_rollout_files then changes.
    // The short file ends with its own end line and no bytes from the long file.
    EXPECT_EQ(rollout_files_needing_rewrite(files, "newer"), (std::vector<fs::path>{path, short_file}));
    EXPECT_EQ(rewrite_rollout_files(files, "newer"), (std::vector<fs::path>{path, short_file}));
    EXPECT_EQ(read_file(short_file), "{\"model_provider\":\"newer\",\"type\":\"session\"}\nend\n");
    EXPECT_EQ(read_file(path), "{\"model_provider\":\"newer\",\"type\":\"session\",\"x\":\"" + text + "\"}\n" + text + "\n");
}

TEST_F(RolloutFileTest, ManyFilesAreRewrittenAcrossFlushBatches) {
    // More files than one batch holds, every third already right: each changed one is rewritten once,
    // the result keeps the given order, and no temporary file stays behind.
    std::vector<fs::path> files;
    std::vector<fs::path> expected;
    // i % 3 == 0 marks the files already holding new, 367 of the 1100, so the other 733 are
    // expected in order.
    for (int i = 0; i < 1100; ++i) {
        const fs::path path = dir_ / fmt::format("r{}.jsonl", i);
        const bool right = i % 3 == 0;
        write_file(path, fmt::format("{{\"model_provider\":\"{}\",\"type\":\"session\"}}\n", right ? "new" : "old"));
        files.push_back(path);
        if (!right) expected.push_back(path);
    }
    EXPECT_EQ(rewrite_rollout_files(files, "new"), expected);
    for (const fs::path& path : files) EXPECT_EQ(read_file(path), "{\"model_provider\":\"new\",\"type\":\"session\"}\n");
    // Exactly the 1100 rollout files remain, so every temporary file was removed.
    EXPECT_EQ(dir_.entries().size(), files.size());
}

}  // namespace
}  // namespace hl::test
