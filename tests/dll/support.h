// Shared pieces of the DLL tests: log collection through a real __stdcall
// callback, scratch folders under C:\ of the prefix, small file helpers.
#pragma once

#include <string>
#include <vector>

#include "frame/win32.h"

#include "include/qmComm.h"

namespace qmtest {

// Lines sent to the log callback by the last RunScript.
std::vector<std::string> RunScript(const std::string& gameDir, const std::string& gameExe,
                                   const std::string& script, const std::string& virtualCdCmd = "");

// Writes script as the plain script file folder\cfg.txt and runs it with
// the game folder folder\ and the game executable folder\game.exe. Returns
// the lines between "开始脚本的执行" and the end line "脚本执行完毕！",
// failing the test when either is missing.
std::vector<std::string> ScriptBody(const std::string& folder, const std::string& script,
                                    const std::string& virtualCdCmd = "");

// A container record written the way the manager's tools do: header and
// payload scrambled as blocks of their own; tag replaces the record tag.
std::string ContainerRecord(const std::string& section, const std::string& entry, const std::string& payload);
std::string ContainerRecord(const std::string& section, const std::string& entry, const std::string& payload,
                            int tag);

// The callback itself, for tests that call RunGameCfg directly.
void __stdcall CollectLine(const char* line);
std::vector<std::string>& CollectedLines();

// A fresh folder C:\qmtest\<name> (no trailing backslash), removed with
// everything in it when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& child) const { return path_ + "\\" + child; }

private:
    std::string path_;
};

void RemoveTree(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);

// Sets an environment variable of this process (seen by the libraries it
// loads and inherited by the programs it starts) for the life of the
// object.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        SetEnvironmentVariableA(name, value.c_str());
    }
    ~EnvironmentVariable() { SetEnvironmentVariableA(name_, nullptr); }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* name_;
};

// The folder of this test program (no trailing backslash).
std::string ProgramFolder();

// True when Wine tells this program it runs on Windows 9x (platform 1, the
// win98 run of the suite), false on the NT family.
bool NinexFamily();

// Turns GBK log text into UTF-8 so failures print readably.
std::string ToUtf8(const std::string& ansi);

}  // namespace qmtest
