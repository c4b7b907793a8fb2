#pragma once
// Where Codex lives and how it is addressed, kept as data in one place: the PATH lookup, npm's places and
// the editor extensions are searched; the desktop app doesn't exist on Linux.

#include <array>
#include <string_view>

namespace hl::codex_places {

// The names a Codex program file has.
inline constexpr std::array<std::string_view, 1> kProgramNames = {"codex"};
// Command names that fall back to the first detected installation when PATH doesn't have them; a target
// saved with another system's program name still finds the installed CLI.
inline constexpr std::array<std::string_view, 3> kCodexCommandNames = {"codex", "codex.exe", "codex.cmd"};

inline constexpr int kSearchDepth = 9;
inline constexpr int kSearchHits = 64;

// The npm package folder below an npm prefix.
inline constexpr std::string_view kNpmPackageDir = "lib/node_modules/@openai/codex";
// Linux npm prefixes below the system root, after NPM_CONFIG_PREFIX and ~/.npm-global.
inline constexpr std::array<std::string_view, 2> kSystemNpmPrefixes = {"usr/local", "usr"};
// Below the home directory: the user's npm prefix, and the folder of nvm's node versions.
inline constexpr std::string_view kUserNpmPrefix = ".npm-global";
inline constexpr std::string_view kNvmVersionsDir = ".nvm/versions/node";

// Editor extension folders below the home directory, and the extension folder name prefixes.
inline constexpr std::array<std::string_view, 4> kEditorExtensionDirs = {
    ".vscode/extensions", ".vscode-insiders/extensions", ".cursor/extensions", ".windsurf/extensions"};
inline constexpr std::array<std::string_view, 2> kExtensionPrefixes = {"openai.chatgpt-", "openai.codex-"};

// The name of the Codex processes, and the terminals the interactive CLI runs in.
inline constexpr std::string_view kCliProcessName = "codex";
inline constexpr std::array<std::string_view, 2> kTerminals = {"x-terminal-emulator", "xterm"};
// Every child the program launches carries this variable with a value of its own, so its Codex
// processes are recognised wherever they end up in the process tree.
inline constexpr std::string_view kLaunchMarkerVariable = "HARBORLITE_LAUNCH_ID";

}  // namespace hl::codex_places
