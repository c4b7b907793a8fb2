#pragma once
// The sessions tests' name for the one Codex-home fixture (support/codex_home_fixture.h), whose engine
// opens on first use, over the state databases and rollout files a test lays out first.

#include "support/codex_home_fixture.h"

namespace hl::test {

class SessionHomeTest : public CodexHomeTest {
protected:
    SessionHomeTest() : CodexHomeTest(EngineUse::OnFirstUse) {}
};

}  // namespace hl::test
