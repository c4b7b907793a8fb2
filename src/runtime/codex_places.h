#pragma once
// Where Codex lives and how it is addressed on each system, kept as data in one place. The Windows
// entries describe the desktop app and the Windows install layout; on Linux only the PATH lookup, the
// npm places and the editor extensions are searched, and the desktop app never exists.

#include <array>
#include <string_view>

namespace hl::codex_places {

// The desktop app's application user model id (package family name, "!", application name).
inline constexpr std::string_view kDesktopAppId = "OpenAI.Codex_2p2nqsd0c76g0!App";

// The names a Codex program file has.
inline constexpr std::array<std::string_view, 1> kLinuxProgramNames = {"codex"};
inline constexpr std::array<std::string_view, 2> kWindowsProgramNames = {"codex.exe", "codex.cmd"};
// Command names that fall back to the first detected installation when PATH doesn't have them.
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

struct WindowsPlace {
    std::string_view variable;
    std::string_view relative;
    std::string_view source;
};
// The Windows folders, in search order.
inline constexpr std::array<WindowsPlace, 17> kWindowsPlaces = {{
    {"APPDATA", "npm/node_modules/@openai/codex", "npm"},
    {"LOCALAPPDATA", "Microsoft/WindowsApps", "windows-apps"},
    {"LOCALAPPDATA", "Programs/ChatGPT", "desktop-bundle"},
    {"LOCALAPPDATA", "Programs/Codex", "desktop-bundle"},
    {"LOCALAPPDATA", "Programs/OpenAI/ChatGPT", "desktop-bundle"},
    {"LOCALAPPDATA", "ChatGPT", "desktop-bundle"},
    {"LOCALAPPDATA", "Codex", "desktop-bundle"},
    {"ProgramFiles", "Programs/ChatGPT", "desktop-bundle"},
    {"ProgramFiles", "Programs/Codex", "desktop-bundle"},
    {"ProgramFiles", "Programs/OpenAI/ChatGPT", "desktop-bundle"},
    {"ProgramFiles", "ChatGPT", "desktop-bundle"},
    {"ProgramFiles", "Codex", "desktop-bundle"},
    {"ProgramFiles(x86)", "Programs/ChatGPT", "desktop-bundle"},
    {"ProgramFiles(x86)", "Programs/Codex", "desktop-bundle"},
    {"ProgramFiles(x86)", "Programs/OpenAI/ChatGPT", "desktop-bundle"},
    {"ProgramFiles(x86)", "ChatGPT", "desktop-bundle"},
    {"ProgramFiles(x86)", "Codex", "desktop-bundle"},
}};

// Editor extension folders below the home directory, and the extension folder name prefixes.
inline constexpr std::array<std::string_view, 4> kEditorExtensionDirs = {
    ".vscode/extensions", ".vscode-insiders/extensions", ".cursor/extensions", ".windsurf/extensions"};
inline constexpr std::array<std::string_view, 2> kExtensionPrefixes = {"openai.chatgpt-", "openai.codex-"};

// Windows scripts: the Start-menu lookup of the desktop app, the desktop app's close script, and the
// listing of Codex CLI processes.
inline constexpr std::string_view kStartAppsScript =
    "$match=Get-StartApps|Where-Object{$_.AppID -eq $env:HARBORLITE_CODEX_APP_ID}|Select-Object -First 1;"
    "if($null -eq $match){exit 3}else{exit 0}";
inline constexpr std::string_view kDesktopCloseScript =
    "\n$ErrorActionPreference='Stop'\n"
    "$package=Get-AppxPackage|Where-Object{$_.PackageFamilyName -eq $env:HARBORLITE_CODEX_PACKAGE_FAMILY}|"
    "Select-Object -First 1\n"
    "if($null -eq $package){exit 4}\n"
    "$root=$package.InstallLocation.TrimEnd('\\')+'\\'\n"
    "$processes=@(Get-CimInstance Win32_Process|Where-Object{$_.ExecutablePath -and "
    "$_.ExecutablePath.StartsWith($root,[System.StringComparison]::OrdinalIgnoreCase)})\n"
    "if($processes.Count -eq 0){exit 3}\n"
    "$ids=@($processes|ForEach-Object{[uint32]$_.ProcessId})\n"
    "$roots=@($processes|Where-Object{$ids -notcontains [uint32]$_.ParentProcessId})\n"
    "if($roots.Count -eq 0){$roots=$processes}\n"
    "$stopped=0\n"
    "foreach($process in $roots){& taskkill.exe /PID $process.ProcessId /T /F|Out-Null;"
    "if($LASTEXITCODE -eq 0){$stopped++}}\n"
    "if($stopped -eq 0){exit 3}\n"
    "exit 0\n";
inline constexpr std::string_view kCliProcessQuery =
    "Get-CimInstance Win32_Process -Filter \"Name = 'codex.exe'\" | ForEach-Object { $_.ProcessId }";

// Linux: the name of the Codex processes, and the terminals the interactive CLI runs in.
inline constexpr std::string_view kCliProcessName = "codex";
inline constexpr std::array<std::string_view, 2> kTerminals = {"x-terminal-emulator", "xterm"};
// Every child the program launches carries this variable with a value of its own, so its Codex
// processes are recognised wherever they end up in the process tree.
inline constexpr std::string_view kLaunchMarkerVariable = "HARBORLITE_LAUNCH_ID";

}  // namespace hl::codex_places
