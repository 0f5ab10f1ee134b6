// The file and directory commands of the script language (copy, delfile,
// createdir, deldir, attrib) and the export DelDirectory that deldir rests
// on.
#include <optional>
#include <string>
#include <vector>

#include "frame/fault_guard_win32.h"
#include "frame/handles_win32.h"
#include "frame/platform_win32.h"
#include "frame/win32.h"
#include "include/qmComm.h"
#include "script/commands_win32.h"
#include "script/script_line.h"
#include "script/volume_root.h"

#include <shellapi.h>

namespace qm {

namespace {

bool IsDotEntry(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// The full form of a path, resolved against the current directory; empty
// when it cannot be resolved.
std::string FullPath(const std::string& path) {
    std::vector<char> buffer(MAX_PATH);
    for (int tries = 0; tries < 3; ++tries) {
        DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) return {};
        if (length < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(length + 1);
    }
    return {};
}

// True when a handle opened on the entry itself, not on what it points to,
// shows the reparse attribute. Where the platform cannot open a link itself
// (Wine resolves symbolic links when it opens them, so a removal would hit
// the target), the link is left alone.
bool OpensAsLinkItself(const std::string& path) {
    UniqueHandle entry(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    return entry && GetFileInformationByHandle(entry.get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A last byte 92 that is the second byte of a double-byte character (as in
// "誠", 0x95 0x5C) ends a name, not a folder path: such a folder is still
// searched as name + "\*.*".
bool EndsWithBackslash(const std::string& path) {
    return !path.empty() && path.back() == '\\' && FolderPart(path, SystemLeadBytes()).size() == path.size();
}

std::string WithTrailingBackslash(std::string path) {
    if (!EndsWithBackslash(path)) path += '\\';
    return path;
}

std::string WithoutTrailingBackslashes(std::string path) {
    while (path.size() > 1 && EndsWithBackslash(path)) path.pop_back();
    return path;
}

// True when the system reports the folder as the root of its volume. That
// also catches a volume mounted in a folder, or a spelling no path rule
// knows. Looked up at run time: Windows 9x has no GetVolumePathName.
bool IsVolumeMountPoint(const std::string& fullPath) {
    using VolumePathName = BOOL(WINAPI*)(LPCSTR, LPSTR, DWORD);
    const auto volumePathName = reinterpret_cast<VolumePathName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetVolumePathNameA")));
    if (!volumePathName) return false;
    char volume[MAX_PATH] = {};
    if (!volumePathName(fullPath.c_str(), volume, MAX_PATH)) return false;
    std::string folder = fullPath;
    if (!EndsWithBackslash(folder)) folder += '\\';
    std::string root = volume;
    if (!EndsWithBackslash(root)) root += '\\';
    return lstrcmpiA(folder.c_str(), root.c_str()) == 0;
}

// A drive or share root in any spelling ("C:\\", "C:/", "C:\.\", "\\?\C:\",
// "\\srv\share\x\..\", "C:\:$I30:$INDEX_ALLOCATION"), a device name that may
// stand for a whole volume ("\\?\Volume{...}\"), or a path that does not
// resolve at all.
bool IsVolumeRootPath(const std::string& path) {
    std::string full = FullPath(path);
    if (full.empty()) return true;
    std::optional<std::string> plain = WithoutDevicePrefix(full);
    if (!plain) return true;
    full = FullPath(*plain);
    return full.empty() || HasStreamPart(full) || IsVolumeRoot(full, SystemLeadBytes()) || IsVolumeMountPoint(full);
}

// A folder link (junction, symbolic link, mount point) is removed, never
// entered: what lies behind it is outside the tree. Named without a
// trailing backslash, which would make the name stand for the target.
void RemoveFolderLink(const std::string& path) {
    std::string link = WithoutTrailingBackslashes(path);
    if (OpensAsLinkItself(link)) RemoveDirectoryA(link.c_str());
}

// A file of the tree or of delfile's folder, with the attributes its folder
// search found. Most files go in one call; only a read-only, hidden or
// system file, or one whose deletion fails, has its attributes made normal
// first (and is tried again). A link's own attributes are left as they
// are, since setting them would change its target's.
bool DeleteOneFile(const std::string& path, DWORD attributes) {
    constexpr DWORD kInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return DeleteFileA(path.c_str()) != FALSE;
    if (!(attributes & kInTheWay) && DeleteFileA(path.c_str())) return true;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path.c_str()) != FALSE;
}

// Visits the folder and everything below it: the callback sees each folder
// before its contents are touched, a subfolder goes completely before the
// next entry of its parent, and the folder itself goes last, under the name
// as given.
void DeleteTree(const std::string& path, DWORD attributes, QmFolderCallback callback) {
    std::string folder = WithTrailingBackslash(path);
    if (callback) callback(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveFolderLink(path);
        return;
    }
    {
        WIN32_FIND_DATAA entry;
        FindHandle find(FindFirstFileA((folder + "*.*").c_str(), &entry));
        if (!find) return;
        do {
            if (IsDotEntry(entry.cFileName)) continue;
            std::string child = folder + entry.cFileName;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteTree(child, entry.dwFileAttributes, callback);
            else
                DeleteOneFile(child, entry.dwFileAttributes);
        } while (FindNextFileA(find.get(), &entry));
    }
    RemoveDirectoryA(path.c_str());
}

void DeleteDirectory(const std::string& path, QmFolderCallback callback) {
    // The short names refuse "C:\" and one- or two-letter relative names;
    // the full form refuses every other spelling of a drive or share root.
    if (IsTooShortForTreeDelete(path, SystemLeadBytes())) return;
    std::string folder = WithTrailingBackslash(path);
    if (IsVolumeRootPath(folder)) return;
    DeleteTree(path, GetFileAttributesA(WithoutTrailingBackslashes(path).c_str()), callback);
}

}  // namespace

void CopyCommand(ScriptRun& run, const std::string& argument) {
    run.Log("正在复制...");
    std::optional<CommaPair> names = SplitAtFirstComma(argument);
    if (!names) return;
    const std::string& source = names->first;
    const std::string& destination = names->second;

    // Each list is one name ended by two zero bytes.
    std::string sourceList = source + '\0';
    std::string destinationList = destination + '\0';
    std::string title = Format("正在复制%s到%s，请稍等...", {source, destination});
    int result = 0;
    bool returned = Guarded([&] {
        SHFILEOPSTRUCTA operation{};
        operation.wFunc = FO_COPY;
        operation.pFrom = sourceList.c_str();
        operation.pTo = destinationList.c_str();
        operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
        operation.lpszProgressTitle = title.c_str();
        result = SHFileOperationA(&operation);
    });
    if (!returned) result = 0;  // a fault in the shell: failure, number 0

    if (returned && result == 0)
        run.LogF("成功复制%s到%s", {source, destination});
    else
        run.LogF("复制%s到%s失败，错误号：%d", {source, destination, static_cast<int32_t>(result)});
}

void DelFileCommand(ScriptRun& run, const std::string& argument) {
    run.LogF("正在删除文件%s...", {argument});
    std::string folder = FolderPart(argument, SystemLeadBytes());
    int32_t deleted = 0;
    WIN32_FIND_DATAA entry;
    FindHandle find(FindFirstFileA(argument.c_str(), &entry));
    if (find) {
        do {
            if (IsDotEntry(entry.cFileName) || (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
            if (DeleteOneFile(folder + entry.cFileName, entry.dwFileAttributes)) ++deleted;
        } while (FindNextFileA(find.get(), &entry));
    }
    run.LogF("共删除%d个文件", {deleted});
}

void CreateDirCommand(ScriptRun& run, const std::string& argument) {
    if (CreateDirectoryA(argument.c_str(), nullptr))
        run.LogF("成功建立目录 %s", {argument});
    else
        run.LogF("建立目录 %s 失败，错误号：%d", {argument, static_cast<int32_t>(GetLastError())});
}

void DelDirCommand(ScriptRun& run, const std::string& argument) {
    run.LogF("正在删除整个目录%s...", {argument});
    DeleteDirectory(argument, nullptr);
    run.Log("完成目录删除工作");
}

void AttribCommand(ScriptRun& run, const std::string& argument) {
    std::string file = argument;
    int32_t attributes = FILE_ATTRIBUTE_NORMAL;
    if (std::optional<CommaPair> fields = SplitAtFirstComma(argument)) {
        file = fields->first;
        attributes = ToIntDef(fields->second, FILE_ATTRIBUTE_NORMAL);
    }
    run.LogF("正在设置文件%s的属性...", {file});
    if (!SetFileAttributesA(file.c_str(), static_cast<DWORD>(attributes)))
        run.LogF("设置文件%s的属性失败，错误号：%d", {file, static_cast<int32_t>(GetLastError())});
}

}  // namespace qm

extern "C" void __stdcall DelDirectory(const char* path, QmFolderCallback callback) {
    try {
        qm::DeleteDirectory(path ? path : "", callback);
    } catch (...) {
        // Exhausted memory: what was deleted stays deleted; nothing leaves.
    }
}
