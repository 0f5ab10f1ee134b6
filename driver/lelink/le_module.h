// A Windows 9x virtual device driver as the linker lays it out, and the
// Linear Executable file that holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "elf_object.h"

namespace lelink {

namespace le {
constexpr uint32_t kPageSize = 4096;
// Object flags.
constexpr uint32_t kObjReadable = 0x0001, kObjWritable = 0x0002, kObjExecutable = 0x0004,
                   kObjPreload = 0x0040, kObjBig = 0x2000;
constexpr uint32_t kCodeFlags = kObjReadable | kObjExecutable | kObjPreload | kObjBig;  // 0x2045
constexpr uint32_t kDataFlags = kObjReadable | kObjWritable | kObjPreload | kObjBig;    // 0x2043
// Module flags: the whole module type field (E32MODMASK of the DDK's
// exe386.h), which Microsoft's linker writes for a Windows VxD.
constexpr uint32_t kModuleVxd = 0x00038000;
constexpr uint16_t kCpu386 = 2, kOsWindows386 = 4;
// Fixup record: source 32-bit offset; target internal, 32-bit target offset.
constexpr uint8_t kSrcOffset32 = 0x07, kTgtInternal = 0x00, kTgtOffset32 = 0x10,
                  kTgtObject16 = 0x40;
// Entry table: 32-bit entry bundle; entry exported, shared data.
constexpr uint8_t kBundleUnused = 0, kBundleEntry32 = 3, kEntryExportedShared = 0x03;
constexpr uint32_t kDdbSize = 0x50;
}  // namespace le

struct LeObject {
    std::vector<uint8_t> bytes;  // the whole object; zero where a fixup goes
    uint32_t flags = 0;
};

// A 32-bit absolute address at (object, offset) that the loader sets to the
// load address of targetObject plus targetOffset. Objects count from 1.
struct LeFixup {
    uint16_t object = 0;
    uint32_t offset = 0;
    uint16_t targetObject = 0;
    uint32_t targetOffset = 0;
};

struct LeExport {
    std::string name;
    uint16_t ordinal = 0;
    uint16_t object = 0;
    uint32_t offset = 0;
};

struct LeModule {
    std::string name;         // resident name, ordinal 0
    std::string description;  // nonresident name, ordinal 0
    std::vector<LeObject> objects;
    std::vector<LeFixup> fixups;
    std::vector<LeExport> exports;
    uint16_t deviceId = 0, ddkVersion = 0;  // copied from the DDB
};

// Lays the objects out (code object, then data object), resolves the
// symbols and turns each relocation into a fixup or a resolved value.
// Exports NAME_DDB as ordinal 1. Throws LinkError for what it cannot do.
LeModule LinkVxd(const std::vector<ElfObject> &inputs, const std::string &moduleName,
                 const std::string &description);

// The file: MZ stub, LE header, loader and fixup sections, pages,
// nonresident-name table.
std::vector<uint8_t> WriteLe(const LeModule &module);

}  // namespace lelink
