#include "frame/platform_win32.h"

#include <vector>

#include "frame/handles_win32.h"

namespace qm {

namespace {

LeadBytes ReadSystemLeadBytes() {
    LeadBytes table{};
    CPINFO info{};
    if (GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1) {
        for (int i = 0; i + 1 < MAX_LEADBYTES && (info.LeadByte[i] || info.LeadByte[i + 1]); i += 2)
            for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) table[b] = true;
    }
    return table;
}

// The ANSI code page does not change while a process runs. Read when the
// module starts rather than in a function-local static: the runtime guards
// those with a lock whose semaphore it never closes, one more handle lost
// for each load of the library.
const LeadBytes g_systemLead = ReadSystemLeadBytes();

}  // namespace

const LeadBytes& SystemLeadBytes() { return g_systemLead; }

bool FileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadFileBytes(const std::string& path, std::string& content) {
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD high = 0;
    DWORD low = GetFileSize(file.get(), &high);
    if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0 || low > 0x7FFFFFFF) return false;
    content.assign(low, '\0');
    DWORD total = 0;
    while (total < content.size()) {
        DWORD got = 0;
        if (!ReadFile(file.get(), content.data() + total, static_cast<DWORD>(content.size() - total), &got, nullptr))
            return false;
        if (got == 0) break;  // the file shrank meanwhile
        total += got;
    }
    content.resize(total);
    return true;
}

HMODULE ThisModule() {
    // The module's base is the allocation that holds its code; unlike
    // GetModuleHandleEx this works on every Windows the library serves.
    MEMORY_BASIC_INFORMATION info{};
    if (!VirtualQuery(reinterpret_cast<const void*>(&ThisModule), &info, sizeof info)) return nullptr;
    return static_cast<HMODULE>(info.AllocationBase);
}

std::string ModuleFileName(HMODULE module) {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A full buffer may mean a cut name: try again with more room.
        if (length < buffer.size() - 1) return std::string(buffer.data(), length);
        if (buffer.size() >= 32768) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

struct HelperStart {
    void (*run)(void*);
    void* context;
    HMODULE module;
};

DWORD WINAPI RunHelper(void* parameter) {
    const HelperStart start = *static_cast<HelperStart*>(parameter);
    delete static_cast<HelperStart*>(parameter);
    start.run(start.context);
    FreeLibraryAndExitThread(start.module, 0);
}

}  // namespace

bool StartHelperThread(void (*run)(void* context), void* context) {
    try {
        const std::string self = ModuleFileName(ThisModule());
        if (self.empty()) return false;
        Module module(LoadLibraryA(self.c_str()));
        if (!module) return false;
        auto* start = new HelperStart{run, context, module.get()};
        DWORD id;
        HANDLE thread = CreateThread(nullptr, 0, &RunHelper, start, 0, &id);
        if (!thread) {
            delete start;
            return false;
        }
        module.release();  // the helper's now, freed as it leaves
        CloseHandle(thread);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace qm
