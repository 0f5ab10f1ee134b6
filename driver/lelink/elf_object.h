// Reader of the ELF32 i386 relocatable objects that GCC (-m32) and NASM
// (-f elf32) write: sections, symbols and REL relocations, nothing else.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace lelink {

// Every refusal of the linker: the message names the file and the place.
struct LinkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace elf {
constexpr uint32_t SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_RELA = 4, SHT_NOBITS = 8,
                   SHT_NOTE = 7, SHT_REL = 9;
constexpr uint32_t SHF_WRITE = 1, SHF_ALLOC = 2, SHF_EXECINSTR = 4;
constexpr uint16_t SHN_UNDEF = 0, SHN_LORESERVE = 0xFF00, SHN_ABS = 0xFFF1, SHN_COMMON = 0xFFF2;
constexpr uint8_t STB_LOCAL = 0, STB_GLOBAL = 1, STB_WEAK = 2;
constexpr uint8_t R_386_NONE = 0, R_386_32 = 1, R_386_PC32 = 2, R_386_PLT32 = 4;
}  // namespace elf

struct ElfSection {
    std::string name;
    uint32_t type = 0, flags = 0, size = 0, align = 1;
    std::vector<uint8_t> data;  // empty for NOBITS
};

struct ElfSymbol {
    std::string name;
    uint8_t bind = 0;
    uint16_t section = 0;  // section index or SHN_*
    uint32_t value = 0;
};

struct ElfRelocation {
    uint32_t offset = 0;  // in the section it applies to
    uint8_t type = 0;
    uint32_t symbol = 0;
};

struct ElfObject {
    std::string path;
    std::vector<ElfSection> sections;  // by section index
    std::vector<ElfSymbol> symbols;    // by symbol index
    std::map<uint32_t, std::vector<ElfRelocation>> relocations;  // by target section
};

ElfObject ReadElfObject(const std::string &path, const std::vector<uint8_t> &bytes);

const char *RelocationName(uint8_t type);

}  // namespace lelink
