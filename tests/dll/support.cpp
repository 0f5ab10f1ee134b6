/*
 * Helpers shared by the DLL tests. RunScript clears a file-scope line list, hands CollectLine to
 * RunGameCfg as the log callback and returns a copy of what was gathered. ScriptBody builds on it:
 * it writes the script into a folder and cuts the output down to the lines between the start and
 * end markers. ContainerRecord builds scrambled records with the protect library's encoder. The
 * rest are file-system helpers (recursive deletion, a scratch folder, whole-file write and read)
 * and small queries of the program's folder, the platform and text encoding.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "build_config.h"
#include "protect/container_format.h"

namespace qmtest {

// Filled only through CollectLine and shared by every run. RunScript clears it first; tests that
// call RunGameCfg directly clear it through CollectedLines.
static std::vector<std::string> g_lines;

void __stdcall CollectLine(const char* line) { g_lines.emplace_back(line); }

std::vector<std::string>& CollectedLines() { return g_lines; }

std::vector<std::string> RunScript(const std::string& gameDir, const std::string& gameExe,
                                   const std::string& script, const std::string& virtualCdCmd) {
    g_lines.clear();
    RunGameCfg(gameDir.c_str(), gameExe.c_str(), script.c_str(), virtualCdCmd.c_str(), CollectLine);
    // A copy is returned, so a later run clearing g_lines leaves the lines a caller already holds
    // as they were.
    return g_lines;
}

std::vector<std::string> ScriptBody(const std::string& folder, const std::string& script,
                                    const std::string& virtualCdCmd) {
    WriteBytes(folder + "\\cfg.txt", script);
    std::vector<std::string> lines = RunScript(folder + "\\", folder + "\\game.exe", folder + "\\cfg.txt", virtualCdCmd);
    // Only the first start line counts. When either marker is missing, the whole output is
    // returned uncut so that the failure can be read against it.
    auto start = std::find(lines.begin(), lines.end(), std::string("开始脚本的执行"));
    EXPECT_NE(start, lines.end()) << "the script did not start";
    EXPECT_FALSE(lines.empty() || lines.back() != "脚本执行完毕！") << "no end line";
    if (start == lines.end() || lines.back() != "脚本执行完毕！") return lines;
    // Both markers are dropped. For example, {a, start, x, y, end} gives {x, y}, and a start line
    // directly before the end line gives an empty body.
    return std::vector<std::string>(start + 1, lines.end() - 1);
}

std::string ContainerRecord(const std::string& section, const std::string& entry, const std::string& payload) {
    return ContainerRecord(section, entry, payload, qm::container::kRecordTag);
}

std::string ContainerRecord(const std::string& section, const std::string& entry, const std::string& payload,
                            int tag) {
    auto header = qm::container::EncodeHeader(section, entry, static_cast<int32_t>(payload.size()));
    const int32_t tagBytes = tag;
    // The first four bytes of the encoded header are overwritten with tag in host byte order
    // before scrambling, so a test can plant any tag.
    std::memcpy(header.data(), &tagBytes, 4);
    qm::container::ApplyKeystream(header.data(), static_cast<int32_t>(header.size()), QM_SCRAMBLE_KEY);
    std::string body = payload;
    // The body is scrambled by a call of its own, separate from the header, as the header comment
    // describes.
    qm::container::ApplyKeystream(reinterpret_cast<uint8_t*>(body.data()), static_cast<int32_t>(body.size()),
                                  QM_SCRAMBLE_KEY);
    return std::string(header.begin(), header.end()) + body;
}

void RemoveTree(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // Attributes are cleared first so that read-only files and folders can still be deleted. A
    // missing path returns above without doing anything.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileA(path.c_str());
        return;
    }
    // A reparse-point directory is removed as a link without being entered, so nothing it points
    // to is deleted.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::string name = data.cFileName;
                if (name != "." && name != "..") RemoveTree(path + "\\" + name);
            } while (FindNextFileA(find, &data));
            FindClose(find);
        }
    }
    RemoveDirectoryA(path.c_str());
}

ScratchFolder::ScratchFolder(const std::string& name) : path_("C:\\qmtest\\" + name) {
    // This fails without effect when C:\qmtest already exists. Any leftover folder of the same
    // name is then removed, so each test starts empty.
    CreateDirectoryA("C:\\qmtest", nullptr);
    RemoveTree(path_);
    CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

void WriteBytes(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Failures are silent: a path that cannot be opened leaves nothing written.
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadBytes(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ProgramFolder() {
    char buffer[MAX_PATH * 4] = {};
    GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    std::string path = buffer;
    // Cuts at the last backslash; for example, C:\tests\run.exe gives C:\tests.
    return path.substr(0, path.find_last_of('\\'));
}

bool NinexFamily() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

std::string ToUtf8(const std::string& ansi) {
    // Goes through UTF-16 in two steps, each sized first with no output buffer. Explicit lengths
    // are passed, so no terminating zero is converted. Empty input gives an empty string.
    int wide = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring w(wide, L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), w.data(), wide);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string utf8(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

}  // namespace qmtest
