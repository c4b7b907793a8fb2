// A skill install or update cut short in a Codex home chosen in the page: the next start finds what it
// left there, though it only ever looks in the default home of its own accord.
#include "lib/operation_table.h"
#include "lib/startup.h"
#include "skills/skill_install.h"
#include "support/codex_home_fixture.h"
#include "support/faulty_system_calls.h"
#include "support/zip_builder.h"
#include "util/base64.h"
#include "util/json_text.h"

namespace hl::test {
namespace {

// A second Codex home beside the default one, so any cleanup of it can only come from the record
// of homes an install has used.
class OtherHome : public CodexHomeTest {
public:
    OtherHome() { fs::create_directories(other_); }
    // testing::Test declares TestBody pure virtual. The fixture is built directly as a plain
    // object inside the tests below, so it needs this empty body.
    void TestBody() override {}

    const fs::path& other() const { return other_; }
    const AppPaths& paths() const { return engine_->paths; }
    // Forwards to the fixture's call, so the writer lambdas, which hold only an OtherHome&, can
    // run operations.
    Json call(std::string_view operation, const Json& arguments) { return CodexHomeTest::call(operation, arguments); }

    // Names of ours that only an install in progress may leave in the home.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(other_)) {
            const std::string name = entry.path().filename();
            if (name.starts_with(".harborlite-skill-")) found.push_back(name);
        }
        return found;
    }

private:
    // Lies under the fixture's root, so each OtherHome gets a fresh, empty copy.
    fs::path other_ = root_ / "other-codex";
};

// prepare sets up the home's state before the write, run performs the write, and label names the
// test instance.
struct SkillWriter {
    std::string label;
    std::function<void(OtherHome&)> prepare;
    std::function<void(OtherHome&)> run;
};

// Covers both roots, so a skill moving between skills and disabled-skills counts as a change.
std::string skills_state(OtherHome& home) {
    return tree_text(home.other() / "skills") + "|" + tree_text(home.other() / "disabled-skills");
}

class SkillWriterInAnotherHome : public ::testing::TestWithParam<SkillWriter> {};

TEST_P(SkillWriterInAnotherHome, CutShortAnywhereIsSettledAtTheNextStart) {
    const SkillWriter& writer = GetParam();
    std::string before;
    std::string after;
    std::map<std::string, int> counts;
    {
        OtherHome reference;
        writer.prepare(reference);
        before = skills_state(reference);
        counts = count_faultable_calls([&] { writer.run(reference); });
        after = skills_state(reference);
    }
    // Without a real change, the before-or-after check below would pass trivially.
    ASSERT_NE(before, after);
    int left = 0;
    // Each injected fault gets a fresh home, prepared the same way, so no run sees what an earlier
    // one left.
    for_each_fault(counts, [&](const Injection& fault, const std::string& what) {
        OtherHome home;
        writer.prepare(home);
        run_faulty_child(fault, [&] { writer.run(home); });
        // Counts the runs cut short while a stage or backup of ours sat in the home.
        left += home.leftovers().empty() ? 0 : 1;
        // Stands in for the next start: the sweep has to find this non-default home through the
        // record.
        tidy_unfinished_work(home.paths(), UpdateSettings{});
        EXPECT_EQ(home.leftovers(), std::vector<std::string>{}) << what;
        const std::string now = skills_state(home);
        // The write must be all or nothing: after the sweep, the roots match either the state
        // before or the state after, never a mix.
        EXPECT_TRUE(now == before || now == after) << what << "\n" << now;
        // Settled, the home leaves the record: later starts don't look there again.
        EXPECT_FALSE(fs::exists(home.paths().data_dir / "skill-stage-homes.json")) << what;
    });
    // If four or fewer runs left anything behind, the faults hardly ever hit the window where a
    // stage sits in this home, and the sweep would go mostly untested.
    EXPECT_GT(left, 3) << "the table reached the points where a stage is in the home";
}

INSTANTIATE_TEST_SUITE_P(
    Writers, SkillWriterInAnotherHome,
    ::testing::Values(
        SkillWriter{"install",
                    [](OtherHome& home) { write_file(home.other() / "skills" / "b" / "SKILL.md", "# old B\n"); },
                    [](OtherHome& home) {
                        // b already exists in skills, so the install needs replace. a and c are
                        // new.
                        const std::string zip = make_zip({{"a/SKILL.md", "# A\n"}, {"b/SKILL.md", "# B\n"}, {"c/SKILL.md", "# C\n"}});
                        home.call("install_skill_zip", {{"bytes", base64_encode(zip)}, {"configDir", home.other().string()},
                                                                 {"replace", true}});
                    }},
        // A name only disabled-skills holds is installed there, so the skill stays off.
        SkillWriter{"install_over_disabled",
                    [](OtherHome& home) { write_file(home.other() / "disabled-skills" / "b" / "SKILL.md", "# old B\n"); },
                    [](OtherHome& home) {
                        // b exists only in disabled-skills.
                        const std::string zip = make_zip({{"a/SKILL.md", "# A\n"}, {"b/SKILL.md", "# B\n"}});
                        home.call("install_skill_zip", {{"bytes", base64_encode(zip)}, {"configDir", home.other().string()},
                                                                 {"replace", true}});
                    }},
        SkillWriter{"disabled_update",
                    [](OtherHome& home) {
                        write_file(home.other() / "disabled-skills" / "tool" / "SKILL.md", "# old\n");
                        write_file(home.other() / "disabled-skills" / "tool" / "old.md", "old\n");
                    },
                    [](OtherHome& home) {
                        // Updates a disabled skill in place from an archive whose top folder is
                        // tool-main.
                        replace_skill_from_zip(home.paths(), make_zip({{"tool-main/SKILL.md", "# new\n"}, {"tool-main/new.md", "new\n"}}),
                                               home.other(), home.other() / "disabled-skills" / "tool",
                                               SkillSource{"o", "tool", "main"});
                    }}),
    [](const ::testing::TestParamInfo<SkillWriter>& writer) { return writer.param.label; });

// A record of the homes that can't be read blocks no install: it is kept under a name of its own, the
// diagnostics name it, and the install's home is recorded anew (and swept at the next start).
TEST(SkillStageHomes, AnUnreadableRecordIsKeptAndBlocksNoInstall) {
    // Each unreadable record is paired with the parse reason that the diagnostics message must
    // quote.
    const std::pair<std::string, std::string> cases[] = {
        {"{not json", "key must be a string at line 1 column 2"},
        {"{\"homes\": []}", "it holds no list of Codex homes"},
    };
    for (const auto& [garbage, why] : cases) {
        OtherHome home;
        const fs::path record = home.paths().data_dir / "skill-stage-homes.json";
        // The bad record is in place before the install runs.
        write_file(record, garbage);
        const std::string zip = make_zip({{"a/SKILL.md", "# A\n"}});
        EXPECT_EQ(home.call("install_skill_zip", {{"bytes", base64_encode(zip)}, {"configDir", home.other().string()}})["message"],
                  "Installed: a");
        // The install writes a fresh record that holds only this home, as a JSON list.
        EXPECT_EQ(parse_json_text(read_file(record)), Json({home.other().string()}));
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(home.paths().data_dir))
            if (entry.path().filename().string().starts_with("skill-stage-homes.unreadable-")) kept.push_back(entry.path());
        // Each iteration uses a fresh OtherHome, so exactly one kept copy should exist.
        ASSERT_EQ(kept.size(), 1u) << garbage;
        EXPECT_EQ(read_file(kept[0]), garbage);

        const Json diagnostics = home.call("get_startup_diagnostics", Json::object());
        Json named;
        for (const Json& check : diagnostics["checks"])
            if (check["id"] == "skill-install-record") named = check;
        ASSERT_TRUE(named.is_object()) << diagnostics.dump();
        EXPECT_EQ(named["severity"], "warning");
        EXPECT_THAT(named["message"].get<std::string>(),
                    ::testing::StartsWith("the record of the Codex homes skills were installed in could not be read (" +
                                          why + ") and is kept as " + kept[0].string() + ";"));

        // The sweep settles the home and removes the record, but leaves the kept copy for the
        // user.
        tidy_unfinished_work(home.paths(), UpdateSettings{});
        EXPECT_FALSE(fs::exists(record));
        EXPECT_EQ(read_file(kept[0]), garbage);
    }
}

}  // namespace
}  // namespace hl::test
