// A Windows 9x virtual device driver as the linker lays it out, and the
// Linear Executable file that holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "elf_object.h"

namespace lelink {

namespace le {
constexpr uint32_t PAGE_SIZE = 4096;
// Object flags.
constexpr uint32_t OBJ_READABLE = 0x0001, OBJ_WRITABLE = 0x0002, OBJ_EXECUTABLE = 0x0004,
                   OBJ_PRELOAD = 0x0040, OBJ_BIG = 0x2000;
constexpr uint32_t CODE_FLAGS = OBJ_READABLE | OBJ_EXECUTABLE | OBJ_PRELOAD | OBJ_BIG;  // 0x2045
constexpr uint32_t DATA_FLAGS = OBJ_READABLE | OBJ_WRITABLE | OBJ_PRELOAD | OBJ_BIG;    // 0x2043
// Module flags: the whole module type field (E32MODMASK of the DDK's
// exe386.h), which Microsoft's linker writes for a Windows VxD.
constexpr uint32_t MODULE_VXD = 0x00038000;
constexpr uint16_t CPU_386 = 2, OS_WINDOWS_386 = 4;
// Fixup record: source 32-bit offset; target internal, 32-bit target offset.
constexpr uint8_t SRC_OFFSET32 = 0x07, TGT_INTERNAL = 0x00, TGT_OFFSET32 = 0x10,
                  TGT_OBJECT16 = 0x40;
// Entry table: 32-bit entry bundle; entry exported, shared data.
constexpr uint8_t BUNDLE_UNUSED = 0, BUNDLE_ENTRY32 = 3, ENTRY_EXPORTED_SHARED = 0x03;
constexpr uint32_t DDB_SIZE = 0x50;
}  // namespace le

struct LeObject {
    std::vector<uint8_t> bytes;  // the whole object; zero where a fixup goes
    uint32_t flags = 0;
};

// A 32-bit absolute address at (object, offset) that the loader sets to the
// load address of target_object plus target_offset. Objects count from 1.
struct LeFixup {
    uint16_t object = 0;
    uint32_t offset = 0;
    uint16_t target_object = 0;
    uint32_t target_offset = 0;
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
    uint16_t device_id = 0, ddk_version = 0;  // copied from the DDB
};

// Lays the objects out (code object, then data object), resolves the
// symbols and turns each relocation into a fixup or a resolved value.
// Exports NAME_DDB as ordinal 1. Throws LinkError for what it cannot do.
LeModule link_vxd(const std::vector<ElfObject> &inputs, const std::string &module_name,
                  const std::string &description);

// The file: MZ stub, LE header, loader and fixup sections, pages,
// nonresident-name table.
std::vector<uint8_t> write_le(const LeModule &module);

}  // namespace lelink
