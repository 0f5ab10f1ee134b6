// Command words whose handlers are not built yet: the runner recognises
// them (no "illegal command" line) and they do nothing. Each family's file
// takes its handlers out of this list as they are written.
#include "script/commands_win32.h"

namespace qm {

namespace {
void NotBuiltYet(ScriptRun&, const std::string&) {}
}  // namespace

void UpdateFileCommand(ScriptRun& run, const std::string& argument) { NotBuiltYet(run, argument); }
void InstallGameCommand(ScriptRun& run, const std::string& argument) { NotBuiltYet(run, argument); }
void CreateLnkCommand(ScriptRun& run, const std::string& argument) { NotBuiltYet(run, argument); }

}  // namespace qm
