#pragma once
// The Codex-home fixture for the instruction tests, with the engine reopened on other settings where a
// test serves its own templates.

#include <utility>

#include "engine/engine_settings.h"
#include "support/codex_home_fixture.h"

namespace hl::test {

class PromptFixture : public CodexHomeTest {
protected:
    void reopen(EngineSettings settings) { engine_ = open_test_engine(home_, std::move(settings)); }
};

}  // namespace hl::test
