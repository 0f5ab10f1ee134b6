/*
 * Builds the per-thread scratch world that the endurance tests call qmComm.dll's exports in, and
 * patches the library's import table so device, priority, shutdown and host-lookup calls get fixed
 * answers. The constructor first makes the Patches, then sets the two globals through which the
 * CreateFileA and DeviceIoControl fakes reach the real calls, fills the host entry once, lays out
 * each thread's folder, and writes two container scripts into thread 0's folder. Each *Call method
 * runs one export on the inputs chosen by thread and variant and returns the whole outcome as
 * text. The destructor removes the registry key and clears the globals before patches_ is
 * destroyed.
 */
#include "endurance_scene.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "import_hook.h"

#include <winsock.h>

namespace qmtest {

namespace {

// GetModuleHandleA does not load anything, so qmComm.dll must already be loaded when a patch or
// scene is made; otherwise this is null.
HMODULE Library() { return GetModuleHandleA("qmComm.dll"); }

const char kSerial[] = "WD-WCAV12345678     ";  // 20 characters, as a disk holds them
const char* const kAddresses[] = {"172.16.0.5", "192.168.1.23", "10.0.0.1"};
// The same three addresses as kAddresses, in the same order, as the four bytes the fake lookup
// hands out.
const unsigned char kAddressBytes[3][4] = {{172, 16, 0, 5}, {192, 168, 1, 23}, {10, 0, 0, 1}};
const char kRegistryKey[] = "Software\\qmtest\\endurance";

// Words 10 to 19 of identify data: the first character of each pair in the
// word's high byte, the words little-endian.
void PutSerial(uint8_t* identify) {
    // Example: at i = 0, byte 20 gets 'D' and byte 21 gets 'W', so word 10 read little-endian has
    // 'W' in its high byte.
    for (size_t i = 0; i < 20; i += 2) {
        identify[20 + i] = static_cast<uint8_t>(kSerial[i + 1]);
        identify[20 + i + 1] = static_cast<uint8_t>(kSerial[i]);
    }
}

// ---- the patched imports: fixed answers, nothing shared that changes --------

ImportPatch* g_createFile = nullptr;
// Set by the constructor and cleared by the destructor; the fakes forward through them, so no
// patched call may run outside a scene's lifetime.
ImportPatch* g_deviceControl = nullptr;

bool IsDevice(const char* name, const char* device) { return name && lstrcmpiA(name, device) == 0; }

HANDLE WINAPI FakeCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile) {
    // Drive 0 and the Windows 9x driver open as real handles of the test's
    // own; every other name goes to the system.
    if (IsDevice(name, "\\\\.\\PhysicalDrive0") || IsDevice(name, "\\\\.\\Ferolt.vxd"))
        return CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Any other "\\.\" name fails as not found, so other drives and drivers look absent instead of
    // reaching real hardware.
    if (name && std::strncmp(name, "\\\\.\\", 4) == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Ordinary file names reach the real CreateFileA through the address saved by the patch.
    return g_createFile->Original<decltype(&CreateFileA)>()(name, access, share, security, disposition, flags,
                                                           templateFile);
}

constexpr DWORD kSmartReceiveDriveData = 0x7C088;
constexpr DWORD kDriverIdentifyReport = 1;

BOOL WINAPI FakeDeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                LPDWORD returned, LPOVERLAPPED overlapped) {
    auto* bytes = static_cast<uint8_t*>(out);
    // 528 is a 16-byte header followed by 512 bytes of identify data; a smaller buffer falls
    // through to the real call.
    if (code == kSmartReceiveDriveData && bytes && outSize >= 528) {
        std::memset(bytes, 0, 528);
        bytes[1] = 0x02;  // 512 bytes of identify data from byte 16
        PutSerial(bytes + 16);
        if (returned) *returned = 528;
        return TRUE;
    }
    // The serial goes into the identify data that starts 512 bytes after the 12-byte head, so it
    // lands at offset 544 of the report.
    if (code == kDriverIdentifyReport && bytes) {
        // The driver fills its whole report: device 1 on channel 0.
        std::memset(bytes, 0, 4108);
        bytes[0] = 1;
        bytes[4 + 1] = 1;
        PutSerial(bytes + 12 + 512);
        if (returned) *returned = outSize;
        return TRUE;
    }
    // Every other control code, and a SMART request with too small a buffer, goes to the real
    // DeviceIoControl.
    return g_deviceControl->Original<decltype(&DeviceIoControl)>()(handle, code, in, inSize, out, outSize, returned,
                                                                  overlapped);
}

// These answer success or normal priority without touching the process, and the shutdown fake
// shuts nothing down.
BOOL WINAPI FakeSetPriorityClass(HANDLE, DWORD) { return TRUE; }
DWORD WINAPI FakeGetPriorityClass(HANDLE) { return NORMAL_PRIORITY_CLASS; }
BOOL WINAPI FakeExitWindowsEx(UINT, DWORD) { return TRUE; }

// lstrcpynA cuts the name to fit length, terminator included; 0 is the Winsock success value.
int __stdcall FakeGetHostName(char* name, int length) {
    lstrcpynA(name, "qmhost", length);
    return 0;
}

hostent* __stdcall FakeGetHostByName(const char*) {
    static in_addr addresses[3];
    static char* list[4];
    static hostent entry;
    static char hostName[] = "qmhost";
    // Filled once, before any thread calls (the scene's constructor asks).
    if (!list[0]) {
        for (int i = 0; i < 3; ++i) {
            std::memcpy(&addresses[i], kAddressBytes[i], 4);
            list[i] = reinterpret_cast<char*>(&addresses[i]);
        }
        entry.h_name = hostName;
        entry.h_aliases = &list[3];
        entry.h_addrtype = AF_INET;
        entry.h_length = 4;
        entry.h_addr_list = list;
    }
    return &entry;
}

// A caller's string list that keeps what it is given.
struct TextList : QmStringList {
    std::string texts;
    TextList() : QmStringList{&Add} {}
    static int __stdcall Add(QmStringList* self, const char* text) {
        static_cast<TextList*>(self)->texts.append(text).append(";");
        return 1;
    }
};

// Thread-local, so DelDirectoryCall on many threads at once counts each tree's reports separately;
// each call resets it first.
thread_local int t_foldersReported = 0;
void __stdcall CountFolder(const char*) { ++t_foldersReported; }

// A length byte then the text: "abc" becomes "\x03abc". The size is cut to one byte, so a 256-byte
// text would get a length of 0.
std::string ShortString(const std::string& text) { return std::string(1, static_cast<char>(text.size())) + text; }

// A digest text is the caller's until the same thread asks again: read it
// only after giving other threads a turn, as a caller may.
std::string HeldText(const char* text) {
    // Sleep(0) yields the rest of the time slice, so other threads may call the library between
    // getting the pointer and copying it.
    Sleep(0);
    return text;
}

// The pointer is valid only while text is alive and unchanged.
const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

// Each member patches one import of qmComm.dll when constructed; all seven exist together for the
// scene's lifetime.
struct EnduranceScene::Patches {
    ImportPatch createFile{Library(), "kernel32.dll", "CreateFileA", reinterpret_cast<void*>(FakeCreateFileA)};
    ImportPatch deviceControl{Library(), "kernel32.dll", "DeviceIoControl",
                              reinterpret_cast<void*>(FakeDeviceIoControl)};
    ImportPatch setPriority{Library(), "kernel32.dll", "SetPriorityClass",
                            reinterpret_cast<void*>(FakeSetPriorityClass)};
    ImportPatch getPriority{Library(), "kernel32.dll", "GetPriorityClass",
                            reinterpret_cast<void*>(FakeGetPriorityClass)};
    ImportPatch exitWindows{Library(), "user32.dll", "ExitWindowsEx", reinterpret_cast<void*>(FakeExitWindowsEx)};
    ImportPatch hostName{Library(), "wsock32.dll", "gethostname", reinterpret_cast<void*>(FakeGetHostName)};
    ImportPatch lookup{Library(), "wsock32.dll", "gethostbyname", reinterpret_cast<void*>(FakeGetHostByName)};

    bool Took() const {
        return createFile.Took() && deviceControl.Took() && setPriority.Took() && getPriority.Took() &&
               exitWindows.Took() && hostName.Took() && lookup.Took();
    }
};

// The globals are set only after every patch exists. The lookup is called here so its statics are
// filled before any test thread can call it concurrently.
EnduranceScene::EnduranceScene(int threads) : threads_(threads), patches_(std::make_unique<Patches>()) {
    g_createFile = &patches_->createFile;
    g_deviceControl = &patches_->deviceControl;
    FakeGetHostByName(nullptr);
    for (int t = 0; t < threads_; ++t) {
        const std::string folder = Folder(t);
        CreateDirectoryA(folder.c_str(), nullptr);
        WriteBytes(folder + "\\plain.txt", "abc");
        WriteBytes(folder + "\\script.dat", ContainerRecord("Main", "Scripts", "sleep 0"));
        for (const char* sub : {"\\size", "\\size\\inner", "\\size\\inner\\deeper", "\\disk"})
            CreateDirectoryA((folder + sub).c_str(), nullptr);
        WriteBytes(folder + "\\size\\ten.bin", std::string(10, 'x'));
        WriteBytes(folder + "\\size\\inner\\two-hundred.bin", std::string(200, 'x'));
        WriteBytes(folder + "\\size\\inner\\deeper\\three-thousand.bin", std::string(3000, 'x'));
        // The recorder copy writes child.exe.record beside itself, which tells the tests that the
        // started program ran to its end.
        CopyFileA((ProgramFolder() + "\\qmtest_recorder.exe").c_str(), (folder + "\\child.exe").c_str(), FALSE);
    }

    // The script runs: files made, copied, changed and removed; then also
    // a registry block and a program started and waited for. The scripts
    // come out of containers.
    const std::string game = Folder(0);
    const std::string files = "createdir %GamePath%\\work\r\n"
                              "copy %GamePath%\\plain.txt, %GamePath%\\work\\copy.txt\r\n"
                              "attrib %GamePath%\\work\\copy.txt, +r\r\n"
                              "delfile %GamePath%\\work\\copy.txt\r\n"
                              "deldir %GamePath%\\work\r\n";
    // The registry block writes the value "Game" that RegistryValueWritten reads back; the script
    // then starts child.exe with "/run" and waits for it.
    const std::string script = files +
                               "writereg begin\r\n"
                               "[HKEY_CURRENT_USER\\" +
                               std::string(kRegistryKey) +
                               "]\r\n"
                               "\"Game\"=\"%GameExe%\"\r\n"
                               "}\r\n"
                               "runwait %GamePath%\\child.exe, /run\r\n";
    WriteBytes(game + "\\files.dat", ContainerRecord("Main", "Scripts", files));
    WriteBytes(game + "\\processes.dat", ContainerRecord("Main", "Scripts", script));
}

// The key is removed even when no script ran; the patches outlive this body, because members are
// destroyed after it.
EnduranceScene::~EnduranceScene() {
    RegDeleteKeyA(HKEY_CURRENT_USER, kRegistryKey);
    g_createFile = nullptr;
    g_deviceControl = nullptr;
}

bool EnduranceScene::Ready() const { return patches_->Took(); }

std::string EnduranceScene::Folder(int thread) const { return folder_ / std::string("t").append(std::to_string(thread)); }

// Odd variants check the container script, even ones the plain text file, so the answer alternates
// between the two.
std::string EnduranceScene::IsCryptScriptCall(int thread, int variant) const {
    const std::string file = Folder(thread) + (variant % 2 ? "\\script.dat" : "\\plain.txt");
    return std::to_string(IsCryptScript(file.c_str()));
}

std::string EnduranceScene::EncryptBufCall(int, int variant) const {
    const std::string text = "text " + std::to_string(variant) + " 中文";
    char dest[64] = {};
    const int ok = EncryptBuf("key", text.c_str(), dest);
    return std::to_string(ok) + " " + dest;
}

std::string EnduranceScene::DecryptBufCall(int thread, int variant) const {
    // substr(2) drops the one-digit result and its space: "1 XYZ" becomes "XYZ".
    const std::string cipher = EncryptBufCall(thread, variant).substr(2);
    char dest[64] = {};
    const int ok = DecryptBuf("key", cipher.c_str(), dest);
    return std::to_string(ok) + " " + dest;
}

std::string EnduranceScene::GetFileMD5Call(int thread, int variant) const {
    // Odd variants hash an existing file, even ones a file that does not exist.
    const std::string file = ShortString(Folder(thread) + (variant % 2 ? "\\plain.txt" : "\\missing.txt"));
    return HeldText(GetFileMD5(Bytes(file)));
}

std::string EnduranceScene::GetStringMD5Call(int, int variant) const {
    // Variant 3 hashes 51 'q's behind a length byte of 51.
    const std::string text = ShortString(std::string(static_cast<size_t>(variant) * 17, 'q'));
    return HeldText(GetStringMD5(Bytes(text)));
}

std::string EnduranceScene::DelDirectoryCall(int thread, int variant) const {
    // A fresh small tree each time: three folders, three files.
    const std::string tree = Folder(thread) + "\\del" + std::to_string(variant);
    CreateDirectoryA(tree.c_str(), nullptr);
    CreateDirectoryA((tree + "\\a").c_str(), nullptr);
    CreateDirectoryA((tree + "\\a\\b").c_str(), nullptr);
    WriteBytes(tree + "\\one.txt", "1");
    WriteBytes(tree + "\\a\\two.txt", "2");
    WriteBytes(tree + "\\a\\b\\three.txt", "3");
    t_foldersReported = 0;
    DelDirectory(tree.c_str(), CountFolder);
    // The text is whether the tree still exists (0 or 1), then how many folders the callback was
    // told about.
    return std::to_string(Exists(tree)) + " " + std::to_string(t_foldersReported);
}

std::string EnduranceScene::GetDirSizeCall(int thread, int variant) const {
    const char* patterns[] = {"\\size\\*.*", "\\size\\inner\\*", "\\size\\*.bin", "\\size\\none*"};
    return std::to_string(GetDirSize((Folder(thread) + patterns[variant % 4]).c_str()));
}

std::string EnduranceScene::RunAndWaitCall(int thread, int variant) const {
    const std::string program = Folder(thread) + "\\child.exe";
    // The argument "/<variant>" ends up in child.exe's record line.
    return std::to_string(RunAndWait(program.c_str(), std::string("/").append(std::to_string(variant)).c_str()));
}

std::string EnduranceScene::WinExitCall(int, int variant) const {
    // Flags 0, 1 or 2 reach only the fake ExitWindowsEx.
    return std::to_string(WinExit(static_cast<unsigned>(variant % 3)));
}

// Variant 0 asks for port index -1, so a run also covers an index below the first.
std::string EnduranceScene::GetPortCall(int, int variant) const { return std::to_string(GetPort(variant - 1)); }

std::string EnduranceScene::GetIPListCall(int, int) const {
    TextList list;
    const int ok = GetIPList(&list);
    return std::to_string(ok) + " " + list.texts;
}

std::string EnduranceScene::GetIPCall(int, int) const {
    unsigned char out[256];
    // 0xCC marks bytes the export never wrote; the result is the length byte plus that many
    // following bytes.
    std::memset(out, 0xCC, sizeof out);
    GetIP(out);
    return std::string(reinterpret_cast<char*>(out), 1 + out[0]);
}

std::string EnduranceScene::GetgbIPCall(int, int variant) const {
    unsigned char out[256];
    const std::string address = ShortString(kAddresses[variant % 3]);
    GetgbIP(out, Bytes(address), static_cast<unsigned char>(variant % 2));
    return std::string(reinterpret_cast<char*>(out), 1 + out[0]);
}

std::string EnduranceScene::GetDiskID2KCall(int, int) const {
    char dest[32] = {};
    const int ok = GetDiskID2K(dest);
    return std::to_string(ok) + " " + dest;
}

std::string EnduranceScene::GetDiskID9xCall(int thread, int) const {
    char dest[32] = {};
    // The folder is given with its trailing backslash and a length byte in front.
    const std::string folder = ShortString(Folder(thread) + "\\disk\\");
    const int ok = GetDiskID9x(Bytes(folder), dest);
    return std::to_string(ok) + " " + dest;
}

std::string EnduranceScene::GetMacAddressCall(int, int) const {
    char dest[32] = {};
    const int ok = GetMacAddress(dest);
    return std::to_string(ok) + " " + dest;
}

std::string EnduranceScene::RunGameCfgCall(bool withProcesses) const {
    const std::string game = Folder(0);
    const std::string script = game + (withProcesses ? "\\processes.dat" : "\\files.dat");
    std::string joined;
    for (const std::string& line : RunScript(game + "\\", game + "\\game.exe", script))
        joined.append(line).append("\n");
    return joined;
}

std::string EnduranceScene::RegistryValueWritten() const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char value[MAX_PATH] = {};
    // One byte is kept back, so the zero-filled buffer stays terminated even when the stored value
    // has no terminator.
    DWORD size = sizeof value - 1;
    const LONG read = RegQueryValueExA(key, "Game", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS ? value : std::string();
}

}  // namespace qmtest
