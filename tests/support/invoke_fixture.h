#pragma once
// A temporary home that only build/harborlite-invoke opens, each call a separate process as the page's
// commands would be: drive it with invoke_ok, invoke_error and run_invoke_tool from invoke_tool.h.

#include "support/codex_home_fixture.h"
#include "support/invoke_tool.h"

namespace hl::test {

class InvokeFixture : public CodexHomeTest {
protected:
    InvokeFixture() : CodexHomeTest(EngineUse::ProcessOnly) {}
};

}  // namespace hl::test
