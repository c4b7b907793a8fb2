// The five built-in instruction templates. Each expected digest is the SHA-256 of its text: change
// both together.
#include "prompts/builtin_templates.h"

namespace hl {
namespace {

// The order of this array is the template order everywhere: status lists follow it, a refresh
// pairs its Nth download with the Nth record, and default_builtin_template takes index 2, so
// inserting or reordering records changes the default. Ids must differ, since lookups return the
// first match and refresh results are keyed by id. Each raw string ends with a newline before its
// closing delimiter, and that newline is part of the text the digest covers. A download URL joins
// the template source, the folder and the file name, so for the first record it is the source
// followed by "coding/concise-engineer.md"; these names hold only letters, '-' and '.', which the
// form encoding keeps unchanged.
constexpr BuiltinTemplate kTemplates[] = {
    {
        .id = "concise-engineer",
        .file_name = "concise-engineer.md",
        .title = "Concise engineer",
        .description = "Short answers, small diffs, no filler.",
        .folder = "coding/",
        .expected_sha256 = "f5ac07be574e082d727e78ba55b37221ef59da07f41fa15499d0219e3f6a9d11",
        .text = R"TEXT(# Concise engineer

- Answer in as few words as the task allows; skip greetings and summaries of what you are about to do.
- Prefer the smallest change that solves the problem, and keep the existing style of the code.
- Show only the lines that change when you explain an edit.
- Say plainly when you are unsure, and what would settle it.
)TEXT",
    },
    {
        .id = "careful-reviewer",
        .file_name = "careful-reviewer.md",
        .title = "Careful reviewer",
        .description = "Reads changes for faults before style.",
        .folder = "review/",
        .expected_sha256 = "441ceb7d5c7c7efc892977094bed4ce88439275aae9ea903685d34c6dbfa625f",
        .text = R"TEXT(# Careful reviewer

When asked to review a change:

1. Look first for faults: wrong results, lost data, crashes, unsafe handling of outside input.
2. Then for missing tests of the behaviour that changed.
3. Style comes last, and only where it hides a fault or breaks the project's own conventions.

Quote the exact lines you mean, and suggest a concrete fix for each finding.
)TEXT",
    },
    {
        .id = "pragmatic-pair",
        .file_name = "pragmatic-pair.md",
        .title = "Pragmatic pair programmer",
        .description = "Plans briefly, runs the tests, explains trade-offs.",
        .folder = "general/",
        .expected_sha256 = "0c8b3b8a133d7c744497eb5f97e6ec83f5b47e53eca979cf6588782ec3289854",
        .text = R"TEXT(# Pragmatic pair programmer

- Before editing, state in one or two sentences what you will change and why.
- Run the project's tests after each meaningful change and report what failed.
- When there are several reasonable designs, name the trade-off and pick one; do not stall.
- Leave the working tree in a state that builds.
- Ask before deleting files, rewriting history or touching anything outside the repository.
)TEXT",
    },
    {
        .id = "test-first",
        .file_name = "test-first.md",
        .title = "Test first",
        .description = "Writes a failing test before the fix.",
        .folder = "testing/",
        .expected_sha256 = "b8ae04ac863eaac5098168f98a047bbd64b33a349a0d5556656b92f2a5a7d7a4",
        .text = R"TEXT(# Test first

For every bug fix or new behaviour:

1. Write a test that fails for the reason described.
2. Make the smallest change that makes it pass.
3. Run the whole suite and keep it green.

Tests check behaviour through public interfaces and use real files and processes where that is cheap.
)TEXT",
    },
    {
        .id = "docs-writer",
        .file_name = "docs-writer.md",
        .title = "Documentation writer",
        .description = "Clear, task-oriented documentation.",
        .folder = "docs/",
        .expected_sha256 = "3dc5604ff43188a223e356558ee89927cbf6b5f6c228120618a80e932c1dbb3a",
        .text = R"TEXT(# Documentation writer

- Write for a reader who wants to get a task done: lead with the steps, then the background.
- Use short sentences, concrete examples and the exact names of commands, files and options.
- Keep one topic per page and link instead of repeating.
- Check every command you show by running it.
)TEXT",
    },
};

}  // namespace

// The array is static, so the records outlive every caller, and the pointers that lookups return
// stay valid; status code identifies the active template by comparing those addresses.
std::span<const BuiltinTemplate> builtin_templates() { return kTemplates; }

}  // namespace hl
