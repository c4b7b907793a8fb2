// Scanning a Codex home's skill folders: which folders are skills, their ids, names and digests.
#include "skills/skill_scan.h"
#include "skills/skills_fixture.h"
#include "util/hashing.h"
#include "util/distinct_slug.h"

#include <algorithm>
#include <fstream>

namespace hl::test {
namespace {

// Summaries join the fields of each skill into one string, so a single vector comparison checks
// ids, names, state and list order together.
class SkillScanTest : public SkillsFixture {
protected:
    // id -> "name|description|kind|enabled|toggleable" of every listed skill, in list order.
    std::vector<std::string> summary() {
        std::vector<std::string> out;
        for (const Json skill : scan_skills(codex_home_)) {
            out.push_back(skill["id"].get<std::string>() + ":" + skill["name"].get<std::string>() + "|" +
                          skill["description"].get<std::string>() + "|" + skill["kind"].get<std::string>() + "|" +
                          (skill["enabled"].get<bool>() ? "on" : "off") + "|" +
                          (skill["toggleable"].get<bool>() ? "user" : "fixed"));
        }
        return out;
    }
};

TEST_F(SkillScanTest, FindsSkillsByTheirManifestAndNamesThem) {
    add_skill("skills/My Skill", "---\nname: Mine\ndescription: Does things\n---\n");
    add_skill("skills/tools", skill_md({}, "Runs the linter."));
    add_skill("skills/tools/lint", skill_md("Lint", "Checks code."));
    // A folder under .system is listed with kind "system", an id starting "system-", and a "fixed"
    // toggle. The copy under disabled-skills is listed off.
    add_skill("skills/.system/pdf", skill_md("PDF"));
    add_skill("disabled-skills/.system/pdf", skill_md("PDF"));
    add_skill("disabled-skills/My Skill", "---\nname: Mine\ndescription: Does things\n---\n");
    // Without front matter Codex ignores it: named after its first heading, never on.
    add_skill("skills/notes", "# Notes\nKeeps notes.\n");
    // Only an exact "SKILL.md" marks a skill, so "lower" is not listed.
    write_file(codex_home_ / "skills/lower/skill.md", "# not a manifest\n");
    // No manifest appears at any depth below holder, so neither holder nor deeper is listed.
    write_file(codex_home_ / "skills/holder/deeper/README.md", "no manifest anywhere\n");

    // The nested folder and the folder with a space get ids from distinct_slug of their relative
    // path. Plain names such as "notes" and "tools" appear unchanged.
    const std::string lint = distinct_slug("tools/lint", "skill");
    const std::string mine = distinct_slug("My Skill", "skill");
    // tools is listed alongside its nested lint: an outer manifest does not hide the inner one.
    EXPECT_EQ(summary(), (std::vector<std::string>{
                             lint + ":Lint|Checks code.|user|on|user",
                             // A folder in both roots: the one switched off has an id of its own.
                             mine + "~disabled:Mine|Does things|user|off|user",
                             mine + ":Mine|Does things|user|on|user",
                             "notes:Notes|Keeps notes.|user|off|fixed",
                             "system-system-pdf~disabled:PDF|A skill|system|off|fixed",
                             "system-system-pdf:PDF|A skill|system|on|fixed",
                             "tools:tools|Runs the linter.|user|on|user",
                         }));
    Json first = scan_skills(codex_home_)[0];
    EXPECT_EQ(first["directory"], (codex_home_ / "skills/tools/lint").string());
    // No .harborlite-source.json in the folder, so source is null.
    EXPECT_EQ(first["updateAvailable"], false);
    EXPECT_EQ(first["source"], nullptr);
}

TEST_F(SkillScanTest, AFileOverAnyWholeReadLimitIsHashedInBlocks) {
    const std::string manifest = skill_md("Big");
    const fs::path skill = add_skill("skills/big", manifest);
    // (257 << 20) + 3 = 269,484,035 bytes, that is, 257 full MiB plus 3 bytes.
    constexpr std::uintmax_t kSize = (std::uintmax_t{257} << 20) + 3;  // past 256 MiB
    {
        std::ofstream sparse(skill / "model.bin", std::ios::binary);
    }
    fs::resize_file(skill / "model.bin", kSize);  // sparse: no disk and no memory spent on it here

    // The digest is built from each file's relative path followed by its contents, with SKILL.md
    // before model.bin.
    Sha256 expected;
    for (const std::string name : {"SKILL.md", "model.bin"}) {
        expected.update(name);
        if (name == "SKILL.md") {
            expected.update(manifest);
            continue;
        }
        const std::string zeros(1 << 20, '\0');
        // Feeds 257 blocks of 1 MiB of zeros, then one last block of 3 bytes, matching a sparse
        // file that reads as zeros.
        for (std::uintmax_t left = kSize; left > 0; left -= std::min<std::uintmax_t>(left, zeros.size()))
            expected.update(std::string_view(zeros).substr(0, std::min<std::uintmax_t>(left, zeros.size())));
    }
    EXPECT_EQ(skill_content_hash(skill), expected.finish_hex());
    // Toggling a skill that holds such a file also succeeds.
    EXPECT_EQ(call("toggle_codex_skill", {{"id", "big"}, {"enabled", false}})["skills"][0]["enabled"], false);
}

TEST_F(SkillScanTest, EmptyHomeAndManifestInTheRoot) {
    EXPECT_TRUE(scan_skills(codex_home_).empty());
    // A manifest directly in the skills root is listed, named after the folder "skills", with an
    // id made from the empty relative path.
    add_skill("skills", skill_md({}, "plain text"));
    EXPECT_EQ(summary(), (std::vector<std::string>{distinct_slug("", "skill") + ":skills|plain text|user|on|user"}));
}

// A folder that is a link (a skill kept in a dotfiles repository) is listed, as Codex loads it; the
// walk never goes on below a link.
TEST_F(SkillScanTest, LinkedSkillFoldersAreListedAndNoLinkIsWalked) {
    write_file(home_.root() / "outside/SKILL.md", skill_md("Outside"));
    write_file(home_.root() / "outside/secret", "s");
    fs::create_directories(codex_home_ / "skills/linked");
    // linked holds only a link to a SKILL.md file, and it is absent from the summary.
    fs::create_symlink(home_.root() / "outside/SKILL.md", codex_home_ / "skills/linked/SKILL.md");
    fs::create_directory_symlink(home_.root() / "outside", codex_home_ / "skills/dir-link");
    // Lies below the directory link, so the walk never reaches it, and no "Inner" is listed.
    write_file(home_.root() / "outside/inner/SKILL.md", skill_md("Inner"));
    const fs::path real = add_skill("skills/real", skill_md("Real"));
    const std::string digest_before = skill_content_hash(real);
    fs::create_symlink(home_.root() / "outside/secret", real / "secret-link");

    EXPECT_EQ(summary(), (std::vector<std::string>{"dir-link:Outside|A skill|user|on|user", "real:Real|A skill|user|on|user"}));
    Json linked = scan_skills(codex_home_)[0];
    EXPECT_EQ(linked["directory"], (codex_home_ / "skills/dir-link").string());
    // The linked folder's digest equals that of the folder it points to.
    EXPECT_EQ(linked["contentHash"], skill_content_hash(home_.root() / "outside"));
    // A link inside a real skill adds nothing to its digest.
    EXPECT_EQ(skill_content_hash(real), digest_before);
}

TEST_F(SkillScanTest, ManifestContentFallbacks) {
    // The name ends in a lone lead byte 0xC3. The expected name replaces it with U+FFFD (EF BF
    // BD).
    add_skill("skills/bad-utf8", "---\nname: caf\xC3\ndescription: d\n---\n");
    std::string large = "---\nname: Large\ndescription: d\n---\n" + std::string(10 * 1024 * 1024, 'x');
    // The front matter is still read when the body runs to 10 MiB.
    add_skill("skills/large", large);
    // The double-quoted scalar turns \t into a real tab.
    add_skill("skills/quoted", "---\nname: \"Tab\\there\"\ndescription: d\n---\n");
    // Ignored by Codex: the description shown is the body's first line.
    add_skill("skills/plain", "x" + std::string(10 * 1024 * 1024, 'x'));

    EXPECT_EQ(summary(), (std::vector<std::string>{"bad-utf8:caf\xEF\xBF\xBD|d|user|on|user",
                                                   "large:Large|d|user|on|user",
                                                   "plain:plain|" + std::string(10 * 1024 * 1024 + 1, 'x') + "|user|off|fixed",
                                                   "quoted:Tab\there|d|user|on|user"}));
}

TEST_F(SkillScanTest, ProvenanceIsReadButNotHashed) {
    const fs::path skill = add_skill("skills/gh", "# GH\n");  // hashed whether Codex loads it or not
    write_file(skill / "sub/tool.py", "print(1)\n");
    // Relative path, then contents, for each file in turn, with nothing in between.
    const std::string expected = sha256_hex("SKILL.md# GH\nsub/tool.pyprint(1)\n");
    EXPECT_EQ(skill_content_hash(skill), expected);

    write_file(skill / ".harborlite-source.json", R"({"owner":"o","repo":"r","branch":"main"})");
    // A provenance file is left out of the digest at any depth, not only at the skill's top.
    write_file(skill / "sub/.harborlite-source.json", "ignored too");
    Json entry = scan_skills(codex_home_)[0];
    EXPECT_EQ(entry["contentHash"], expected);
    EXPECT_EQ(entry["source"], (Json{{"branch", "main"}, {"owner", "o"}, {"repo", "r"}}));

    // A provenance file that can't be parsed gives a null source rather than an error.
    write_file(skill / ".harborlite-source.json", "not json");
    EXPECT_EQ(Json(scan_skills(codex_home_)[0])["source"], nullptr);
}

TEST_F(SkillScanTest, NestedSkillCountsTowardsTheOuterDigest) {
    const fs::path outer = add_skill("skills/tools", "# Tools\n");
    const std::string alone = skill_content_hash(outer);
    add_skill("skills/tools/lint", "# Lint\n");
    EXPECT_NE(skill_content_hash(outer), alone);
    // The nested skill's manifest enters the outer digest under its path relative to the outer
    // folder, lint/SKILL.md.
    EXPECT_EQ(skill_content_hash(outer), sha256_hex("SKILL.md# Tools\nlint/SKILL.md# Lint\n"));
}

TEST_F(SkillScanTest, NonUtf8SkillPathFailsTheScan) {
    // A single non-UTF-8 byte in one folder name fails the whole scan; the folder is not simply
    // skipped.
    add_skill("skills/bad\xFFname");
    EXPECT_APP_ERROR(scan_skills(codex_home_), ::testing::HasSubstr("skill directory path is not valid UTF-8"));
}

}  // namespace
}  // namespace hl::test
