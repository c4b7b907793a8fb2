#pragma once
// The judge of a faulted writer's answer, shared by the fault tables: the answer agrees with what the
// writer left. Success means wholly new; a failure means wholly old, unless it says the change waits to
// be settled; a kill answers nothing.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "support/faulty_system_calls.h"

namespace hl::test {

// Whether a failure says that what it left changed is settled, kept or undone by a later start.
inline bool says_change_waits(const std::string& error) {
    constexpr std::array<std::string_view, 4> kPhrases = {"settled at a later start", "kept for a later start",
                                                           " is complete, but ", "undone at the next start"};
    for (std::string_view phrase : kPhrases)
        if (error.find(phrase) != std::string::npos) return true;
    return false;
}

// `left` is what the writer left after `answer`; `shown` is how a failure prints it.
template <typename State>
void expect_answer_agrees(const FaultyAnswer& answer, const State& before, const State& after, const State& left,
                          const std::string& label, const std::string& shown) {
    if (answer.killed) return;
    if (!answer.failed) {
        EXPECT_EQ(left, after) << label << ": answered success";
    } else if (left != before) {
        EXPECT_TRUE(says_change_waits(answer.error)) << label << ": " << answer.error << "\n" << shown;
    }
}

}  // namespace hl::test
