// Ostrel.dll, a stand-in for the suite's repair library. GameRepair brings
// a local folder up to date from a remote one: every file that is missing
// locally, or differs from the remote one in size or MD5 digest, is copied
// over, through every subfolder; files that exist only locally stay. The
// window, title, the four numbers, the login and the flag that the caller
// hands over are accepted and not needed here: the remote folder is read
// with the caller's own rights.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "companions/call_record_win32.h"
#include "protect/md5.h"

namespace {

// The text of the last failure, for GetDLLError.
std::string g_lastError;

constexpr size_t kMaxErrorBytes = 255;

bool Fail(const std::string& text) {
    g_lastError = text;
    return false;
}

std::string ErrorNumber() { return "，错误号：" + std::to_string(GetLastError()); }

std::string Text(const char* text) { return text ? text : ""; }

bool IsFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The size of a file; false when there is no such file.
bool FileSize(const std::string& path, uint64_t& size) {
    WIN32_FIND_DATAA entry{};
    HANDLE find = FindFirstFileA(path.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    size = uint64_t{entry.nFileSizeHigh} << 32 | entry.nFileSizeLow;
    return true;
}

// The MD5 digest of a file's content; false when it cannot be read whole.
bool FileDigest(const std::string& path, uint8_t digest[qm::Md5::kDigestSize]) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    qm::Md5 md5;
    std::vector<uint8_t> buffer(64 * 1024);
    DWORD got = 0;
    bool read;
    while ((read = ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) && got > 0)
        md5.Update({buffer.data(), got});
    CloseHandle(file);
    md5.Finish(digest);
    return read;
}

// True when the local copy is missing or differs from the remote file.
bool NeedsCopy(const std::string& local, const std::string& remote, uint64_t remoteSize) {
    uint64_t localSize = 0;
    if (!FileSize(local, localSize) || localSize != remoteSize) return true;
    uint8_t localDigest[qm::Md5::kDigestSize], remoteDigest[qm::Md5::kDigestSize];
    // A file that cannot be read is copied again rather than trusted.
    if (!FileDigest(local, localDigest) || !FileDigest(remote, remoteDigest)) return true;
    return memcmp(localDigest, remoteDigest, sizeof localDigest) != 0;
}

bool UpdateFolder(const std::string& local, const std::string& remote) {
    if (!IsFolder(local) && !CreateDirectoryA(local.c_str(), nullptr))
        return Fail("无法创建本地文件夹 " + local + ErrorNumber());
    WIN32_FIND_DATAA entry{};
    HANDLE find = FindFirstFileA((remote + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return Fail("无法读取远程文件夹 " + remote + ErrorNumber());
    bool updated = true;
    do {
        std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        std::string from = remote + "\\" + name, to = local + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            updated = UpdateFolder(to, from);
        } else if (NeedsCopy(to, from, uint64_t{entry.nFileSizeHigh} << 32 | entry.nFileSizeLow)) {
            if (!CopyFileA(from.c_str(), to.c_str(), FALSE))
                updated = Fail("无法复制文件 " + from + " 到 " + to + ErrorNumber());
        }
    } while (updated && FindNextFileA(find, &entry));
    FindClose(find);
    return updated;
}

}  // namespace

extern "C" __declspec(dllexport) BOOL __stdcall GameRepair(HWND window, const char* title, const char* local,
                                                           const char* remote, DWORD a5, DWORD a6, DWORD a7, DWORD a8,
                                                           const char* user, const char* password, DWORD backUpdate) {
    using qmcompanion::Number;
    qmcompanion::RecordCall({"GameRepair", qmcompanion::OwnModulePath(),
                             Number(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window))), Text(title),
                             Text(local), Text(remote), Number(a5), Number(a6), Number(a7), Number(a8), Text(user),
                             Text(password), Number(backUpdate)});
    try {
        g_lastError.clear();
        std::string from = Text(remote);
        if (!IsFolder(from)) return Fail("远程文件夹不存在：" + from);
        return UpdateFolder(Text(local), from);
    } catch (...) {
        return Fail("内存不足");
    }
}

// Writes the last failure's text into text: at most 255 bytes, never
// splitting a double-byte character, and a zero byte.
extern "C" __declspec(dllexport) DWORD __stdcall GetDLLError(char* text) {
    if (!text) return 0;
    size_t length = 0;
    while (length < g_lastError.size()) {
        size_t step = IsDBCSLeadByte(static_cast<BYTE>(g_lastError[length])) ? 2 : 1;
        if (length + step > kMaxErrorBytes || length + step > g_lastError.size()) break;
        length += step;
    }
    memcpy(text, g_lastError.data(), length);
    text[length] = '\0';
    return static_cast<DWORD>(length);
}
