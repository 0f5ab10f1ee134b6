// Replaces one import of a loaded module by a function of the test's own.
// The library has no test seams: calls that would end the test run or that
// Wine cannot carry out (ExitWindowsEx, display changes) are kept from the
// system by swapping their slot in the module's import address table.
#pragma once

#include "frame/win32.h"

namespace qmtest {

// The import address table slot through which module calls function of
// library (matched by name, without regard to case for the library), or
// null when module does not import it by name.
inline void** FindImportSlot(HMODULE module, const char* library, const char* function) {
    if (!module) return nullptr;
    auto base = reinterpret_cast<BYTE*>(module);
    auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return nullptr;
    for (auto desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name; ++desc) {
        if (lstrcmpiA(reinterpret_cast<char*>(base + desc->Name), library) != 0) continue;
        // The lookup table keeps the names; the address table beside it
        // holds the bound addresses, slot for slot.
        DWORD names = desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk;
        auto lookup = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + names);
        auto slots = reinterpret_cast<void**>(base + desc->FirstThunk);
        for (size_t i = 0; lookup[i].u1.AddressOfData; ++i) {
            if (lookup[i].u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
            auto byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + lookup[i].u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<char*>(byName->Name), function) == 0) return &slots[i];
        }
    }
    return nullptr;
}

// Swaps the slot for the life of the object and puts the original back.
class ImportPatch {
public:
    ImportPatch(HMODULE module, const char* library, const char* function, void* replacement)
        : slot_(FindImportSlot(module, library, function)), replacement_(replacement) {
        if (slot_) {
            original_ = *slot_;
            Write(replacement_);
        }
    }
    ~ImportPatch() {
        if (slot_) Write(original_);
    }
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    // True when the module's calls now reach the replacement: check this
    // before calling anything that must never reach the system.
    bool Took() const { return slot_ && *slot_ == replacement_; }

    // The function the slot held before, to forward calls to.
    template <typename F>
    F Original() const {
        return reinterpret_cast<F>(original_);
    }

private:
    void Write(void* value) {
        DWORD old = 0;
        if (!VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &old)) return;
        *slot_ = value;
        VirtualProtect(slot_, sizeof(void*), old, &old);
    }

    void** slot_;
    void* replacement_;
    void* original_ = nullptr;
};

}  // namespace qmtest
