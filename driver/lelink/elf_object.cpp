/*
 * Reads a 32-bit little-endian i386 relocatable ELF object from its bytes into an ElfObject: named
 * sections with their flags, sizes, alignments and contents, the one symbol table, and the REL
 * relocations, grouped by the section they patch. Bytes checks every read against the buffer and
 * throws a LinkError that names the file. ReadElfObject makes three passes over the section
 * headers. The first takes names and contents, the second takes symbols, and the third takes
 * relocations, whose symbol indices are checked against the symbols already read. RelocationName
 * gives a relocation type's i386 name for messages.
 */
#include "elf_object.h"

#include <algorithm>
#include <cstring>

namespace lelink {
namespace {

// Holds only references, so it must not outlive the path and buffer it was made from.
class Bytes {
public:
    Bytes(const std::string &path, const std::vector<uint8_t> &bytes) : path_(path), bytes_(bytes) {}

    void Need(uint64_t offset, uint64_t size, const std::string &what) const {
        // Testing the offset first keeps the subtraction from wrapping: with 100 bytes, offset 96
        // and size 8, 8 > 4 throws.
        if (offset > bytes_.size() || size > bytes_.size() - offset)
            throw LinkError(path_ + ": " + what + " lies outside the file");
    }
    uint8_t U8(uint64_t at) const { Need(at, 1, "a field"); return bytes_[at]; }
    uint16_t U16(uint64_t at) const { Need(at, 2, "a field"); return uint16_t(bytes_[at] | bytes_[at + 1] << 8); }
    // Built from two checked halves, low half first, so a field cut off by the end of the buffer
    // throws.
    uint32_t U32(uint64_t at) const { return U16(at) | uint32_t(U16(at + 2)) << 16; }
    // The index is checked against the table's size and the zero is looked for only inside the
    // table, so a name cannot run past its table.
    std::string Text(uint64_t table, uint64_t tableSize, uint32_t at, const std::string &what) const {
        if (at >= tableSize)
            throw LinkError(path_ + ": " + what + " name lies outside its string table");
        Need(table, tableSize, "a string table");
        auto begin = bytes_.begin() + long(table + at), end = bytes_.begin() + long(table + tableSize);
        auto zero = std::find(begin, end, uint8_t(0));
        if (zero == end)
            throw LinkError(path_ + ": " + what + " name has no terminating zero");
        return std::string(begin, zero);
    }
    std::vector<uint8_t> Slice(uint64_t at, uint64_t size, const std::string &what) const {
        Need(at, size, what);
        return std::vector<uint8_t>(bytes_.begin() + long(at), bytes_.begin() + long(at + size));
    }

private:
    const std::string &path_;
    const std::vector<uint8_t> &bytes_;
};

}  // namespace

const char *RelocationName(uint8_t type) {
    static const char *const names[] = {
        "R_386_NONE", "R_386_32", "R_386_PC32", "R_386_GOT32", "R_386_PLT32", "R_386_COPY",
        "R_386_GLOB_DAT", "R_386_JMP_SLOT", "R_386_RELATIVE", "R_386_GOTOFF", "R_386_GOTPC",
    };
    // Types 0 to 10 follow in order and come from the array; the few higher types are named one by
    // one.
    if (type < sizeof names / sizeof *names)
        return names[type];
    switch (type) {
    case 20: return "R_386_16";
    case 21: return "R_386_PC16";
    case 22: return "R_386_8";
    case 23: return "R_386_PC8";
    case 43: return "R_386_GOT32X";
    default: return "an unknown i386 relocation";
    }
}

ElfObject ReadElfObject(const std::string &path, const std::vector<uint8_t> &bytes) {
    Bytes in(path, bytes);
    in.Need(0, 52, "the ELF header");
    if (std::memcmp(bytes.data(), "\x7f" "ELF", 4) != 0)
        throw LinkError(path + ": not an ELF object");
    if (bytes[4] != 1 || bytes[5] != 1)
        throw LinkError(path + ": not a 32-bit little-endian ELF object (compile with -m32, assemble with -f elf32)");
    if (in.U16(16) != 1)
        throw LinkError(path + ": not a relocatable object (ET_REL)");
    if (in.U16(18) != 3)
        throw LinkError(path + ": not an i386 object (EM_386)");

    const uint32_t shoff = in.U32(32);
    const uint16_t shentsize = in.U16(46), shnum = in.U16(48), shstrndx = in.U16(50);
    if (shentsize != 40)
        throw LinkError(path + ": unexpected section header size");
    // The whole table must lie in the file before any header is read; the product is taken in 64
    // bits, so it cannot wrap.
    in.Need(shoff, uint64_t(shnum) * 40, "the section header table");
    if (shstrndx >= shnum)
        throw LinkError(path + ": no section name table");

    struct Header { uint32_t name, type, flags, offset, size, link, info, align, entsize; };
    std::vector<Header> headers(shnum);
    for (uint16_t i = 0; i < shnum; ++i) {
        // The field at offset 12 of each header is skipped.
        const uint64_t h = shoff + uint64_t(i) * 40;
        headers[i] = {in.U32(h), in.U32(h + 4), in.U32(h + 8), in.U32(h + 16), in.U32(h + 20),
                      in.U32(h + 24), in.U32(h + 28), in.U32(h + 32), in.U32(h + 36)};
    }

    ElfObject object;
    object.path = path;
    object.sections.resize(shnum);
    const Header &names = headers[shstrndx];
    for (uint16_t i = 0; i < shnum; ++i) {
        const Header &h = headers[i];
        ElfSection &s = object.sections[i];
        // Section 0 is the null section and gets no name.
        s.name = i == 0 ? std::string() : in.Text(names.offset, names.size, h.name, "a section");
        s.type = h.type;
        s.flags = h.flags;
        s.size = h.size;
        // An alignment of 0 counts as 1. A power of two up to 4096 is kept: 8 passes (8 & 7 is 0),
        // while 12 fails (12 & 11 is 8).
        s.align = h.align ? h.align : 1;
        if ((s.align & (s.align - 1)) != 0 || s.align > 4096)
            throw LinkError(path + ": section " + s.name + " has an alignment the linker cannot keep");
        // SHT_NOBITS and null sections have no bytes in the file; their size is still kept.
        if (h.type != elf::SHT_NOBITS && h.type != 0)
            s.data = in.Slice(h.offset, h.size, "section " + s.name);
    }

    for (uint16_t i = 0; i < shnum; ++i) {
        const Header &h = headers[i];
        if (h.type == elf::SHT_SYMTAB) {
            if (!object.symbols.empty())
                throw LinkError(path + ": more than one symbol table");
            if (h.entsize != 16 || h.link >= shnum)
                throw LinkError(path + ": malformed symbol table");
            const Header &strings = headers[h.link];
            // Entries are 16 bytes each, and any trailing bytes short of an entry are ignored.
            for (uint32_t k = 0; k < h.size / 16; ++k) {
                const uint64_t at = uint64_t(h.offset) + uint64_t(k) * 16;
                ElfSymbol symbol;
                symbol.name = in.Text(strings.offset, strings.size, in.U32(at), "a symbol");
                symbol.value = in.U32(at + 4);
                // The binding is the high nibble of the info byte: 0x12 gives 1.
                symbol.bind = in.U8(at + 12) >> 4;
                symbol.section = in.U16(at + 14);
                object.symbols.push_back(symbol);
            }
        } else if (h.type == elf::SHT_RELA) {
            throw LinkError(path + ": section " + object.sections[i].name +
                            " holds RELA relocations, which i386 objects do not use");
        }
    }

    // This pass runs after the symbol pass, so each relocation can be checked against the full
    // symbol list, wherever the symbol table lies.
    for (uint16_t i = 0; i < shnum; ++i) {
        const Header &h = headers[i];
        if (h.type != elf::SHT_REL)
            continue;
        if (h.entsize != 8 || h.info >= shnum)
            throw LinkError(path + ": malformed relocation section " + object.sections[i].name);
        // Keyed by the patched section's index. Two REL sections for one target add to the same
        // list.
        auto &list = object.relocations[h.info];
        for (uint32_t k = 0; k < h.size / 8; ++k) {
            const uint64_t at = uint64_t(h.offset) + uint64_t(k) * 8;
            const uint32_t info = in.U32(at + 4);
            // The info word's low byte is the type and the upper 24 bits are the symbol index:
            // 0x00000502 gives type 2 (R_386_PC32) and symbol 5.
            ElfRelocation r{in.U32(at), uint8_t(info & 0xFF), info >> 8};
            if (r.symbol >= object.symbols.size())
                throw LinkError(path + ": relocation in " + object.sections[i].name + " names no symbol");
            list.push_back(r);
        }
    }
    return object;
}

}  // namespace lelink
