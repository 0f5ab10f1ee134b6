// The command handlers of the script language, by family. Each receives the
// run and its line's argument text (trimmed, macros expanded).
#pragma once

#include <string>

#include "script/ScriptRun_win32.h"

namespace qm {

// File and directory commands.
void CopyCommand(ScriptRun& run, const std::string& argument);
void DelFileCommand(ScriptRun& run, const std::string& argument);
void CreateDirCommand(ScriptRun& run, const std::string& argument);
void DelDirCommand(ScriptRun& run, const std::string& argument);
void AttribCommand(ScriptRun& run, const std::string& argument);

// Program and system commands.
void RunCommand(ScriptRun& run, const std::string& argument);
void RunWaitCommand(ScriptRun& run, const std::string& argument);
void RegDllCommand(ScriptRun& run, const std::string& argument);
void ChangeScreenCommand(ScriptRun& run, const std::string& argument);
void LoadIsoFileCommand(ScriptRun& run, const std::string& argument);
void ExitWindowsCommand(ScriptRun& run, const std::string& argument);

// Registry commands. writereg reads its block from the lines that follow
// and moves run.next past the closing "}".
void ImportRegCommand(ScriptRun& run, const std::string& argument);
void WriteRegCommand(ScriptRun& run, const std::string& argument);

// Companion commands.
void UpdateFileCommand(ScriptRun& run, const std::string& argument);
void InstallGameCommand(ScriptRun& run, const std::string& argument);
void CreateLnkCommand(ScriptRun& run, const std::string& argument);

}  // namespace qm
