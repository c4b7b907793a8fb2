/*
 * Tests the JSON record lookups over lists of values: find_by_id returns the first object whose
 * "id" string matches exactly, the two variants add a test on "enabled" or "source", and
 * index_by_id builds a map from id to record.
 */
#include <gtest/gtest.h>

#include "util/records.h"

namespace hl {
namespace {

TEST(Records, FindByIdMatchesOnlyExactStringIds) {
    std::vector<Json> values = {Json::array({"a"}), {{"id", 1}}, {{"id", "A"}}, {{"id", "a "}},
                                {{"id", "a"}, {"n", 1}}, {{"id", "a"}, {"n", 2}}};
    // Only exact string ids match, so the array, the numeric id, "A" and "a " are skipped, and the
    // first of the two "a" records wins.
    EXPECT_EQ(find_by_id(values, "a"), (Json{{"id", "a"}, {"n", 1}}));
    EXPECT_EQ(find_by_id(values, "1"), std::nullopt);
    EXPECT_EQ(find_by_id({}, ""), std::nullopt);
}

TEST(Records, FindByIdAndEnabledSkipsRecordsWhoseFlagEqualsTheGivenOne) {
    std::vector<Json> values = {{{"id", "s"}, {"enabled", true}, {"n", 1}},
                                {{"id", "s"}, {"enabled", false}, {"n", 2}},
                                {{"id", "s"}, {"n", 3}},
                                {{"id", "s"}, {"enabled", "true"}, {"n", 4}}};
    // With true, the record whose flag is true is passed over, so the false one (n 2) is the first
    // left.
    EXPECT_EQ(find_by_id_and_enabled(values, "s", true)->at("n"), 2);
    EXPECT_EQ(find_by_id_and_enabled(values, "s", false)->at("n"), 1);
    EXPECT_EQ(find_by_id_and_enabled({values[2]}, "s", true)->at("n"), 3);    // absent counts as not equal
    EXPECT_EQ(find_by_id_and_enabled({values[3]}, "s", true)->at("n"), 4);    // so does a non-boolean
    EXPECT_EQ(find_by_id_and_enabled({values[0]}, "s", true), std::nullopt);
}

TEST(Records, FindByIdWithSourceNeedsAnObjectSource) {
    std::vector<Json> values = {{{"id", "k"}, {"source", "x"}}, {{"id", "k"}, {"source", nullptr}},
                                {{"id", "k"}, {"source", {{"repo", "r"}}}}};
    EXPECT_EQ(find_by_id_with_source(values, "k"), values[2]);
    EXPECT_EQ(find_by_id_with_source({values[0], values[1]}, "k"), std::nullopt);
}

TEST(Records, IndexByIdKeepsTheLastValuePerKey) {
    // The two "a" records share a key, so the later one (n 2) replaces the earlier. The bare
    // string ends up under the empty key, and only two keys remain in all.
    auto index = index_by_id({{{"id", "a"}, {"n", 1}}, {{"id", 7}}, Json("bare"), {{"id", "a"}, {"n", 2}}});
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index.at("a").at("n"), 2);
    EXPECT_EQ(index.at(""), "bare");
}

}  // namespace
}  // namespace hl
