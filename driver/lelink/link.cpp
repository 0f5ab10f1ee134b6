// Layout, symbol resolution and relocation of ELF32 objects into the two
// objects of a VxD: code (every executable section) and data (every other
// allocated section, zero-filled ones included).
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "le_module.h"

namespace lelink {
namespace {

// The enum values index image[] and number[], so Code must stay 0 and Data 1; the loop that
// numbers the objects also walks them in this order, which puts the code object first.
enum Kind { Code = 0, Data = 1 };

// Where one input section landed: the output object it went to and its byte offset there, after
// alignment padding.
struct Place {
    Kind kind;
    uint32_t offset;
};

// A resolved symbol: a place in an output object, or an absolute value.
struct Target {
    // Empty for an SHN_ABS symbol, whose value is written as it is and never becomes a fixup.
    std::optional<Kind> kind;
    uint32_t value;  // offset in the object, or the absolute value
};

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Little-endian. The top byte is widened to uint32_t before the shift by 24, so a byte of 0x80 or
// more cannot overflow a signed int.
uint32_t Read32(const std::vector<uint8_t> &bytes, uint32_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

void Write32(std::vector<uint8_t> &bytes, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

// For example, "IOS_2" passes, while "ios" (lower case) and "ABCDEFGHI" (nine characters) fail.
bool ValidModuleName(const std::string &name) {
    if (name.empty() || name.size() > 8)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

}  // namespace

LeModule LinkVxd(const std::vector<ElfObject> &inputs, const std::string &moduleName,
                 const std::string &description) {
    // The name is checked first because it becomes both the resident name and the NAME_DDB symbol
    // that is looked up later.
    if (!ValidModuleName(moduleName))
        throw LinkError("module name '" + moduleName +
                        "' is not 1 to 8 upper-case letters, digits or underscores");

    // Two images, indexed by Kind, built by appending the sections file by file in input order.
    std::vector<uint8_t> image[2];
    // placement[file][section index]
    std::vector<std::map<uint32_t, Place>> placement(inputs.size());
    for (size_t f = 0; f < inputs.size(); ++f) {
        const ElfObject &in = inputs[f];
        for (uint32_t i = 0; i < in.sections.size(); ++i) {
            const ElfSection &s = in.sections[i];
            // Sections that are not allocated (symbol tables, strings, debug information) and
            // notes get no placement. Relocations aimed at them are skipped later, and symbols in
            // them are refused when resolved.
            if (!(s.flags & elf::SHF_ALLOC) || s.type == elf::SHT_NOTE)
                continue;
            if (s.type != elf::SHT_PROGBITS && s.type != elf::SHT_NOBITS)
                throw LinkError(in.path + ": section " + s.name + " (type " + std::to_string(s.type) +
                                ") has no place in a VxD");
            if (s.name == ".eh_frame")
                throw LinkError(in.path + ": section .eh_frame has no place in a VxD "
                                "(compile with -fno-asynchronous-unwind-tables)");
            // SHF_EXECINSTR alone decides the object, so read-only and writable data both go to
            // the data object.
            const Kind kind = (s.flags & elf::SHF_EXECINSTR) ? Code : Data;
            std::vector<uint8_t> &out = image[kind];
            // Pads up to the section's alignment, with NOP bytes in code and zeros in data; for
            // example, a size of 0x13 with an alignment of 4 becomes (0x13+3)/4*4 = 0x14.
            out.resize((out.size() + s.align - 1) / s.align * s.align, kind == Code ? 0x90 : 0);
            // This offset is recorded after the padding and before the contents; symbol values and
            // relocation offsets are added to it.
            placement[f][i] = {kind, uint32_t(out.size())};
            // A NOBITS section (.bss) is stored as explicit zeros, so it counts in the object's
            // size and its pages.
            if (s.type == elf::SHT_NOBITS)
                out.resize(out.size() + s.size, 0);
            else
                out.insert(out.end(), s.data.begin(), s.data.end());
        }
    }

    // Object numbers: the code object first, then the data object; an
    // empty one is left out.
    uint16_t number[2] = {0, 0};
    LeModule module;
    module.name = moduleName;
    module.description = description;
    // If only data exists, the data object becomes object 1 and number[Code] stays 0.
    for (Kind kind : {Code, Data}) {
        if (image[kind].empty())
            continue;
        number[kind] = uint16_t(module.objects.size() + 1);
        // The image is copied into the module; every later patch goes to module.objects, not to
        // image.
        module.objects.push_back({image[kind], kind == Code ? le::kCodeFlags : le::kDataFlags});
    }

    struct Definition { size_t file; uint32_t symbol; };
    std::map<std::string, Definition> globals;
    for (size_t f = 0; f < inputs.size(); ++f) {
        const auto &symbols = inputs[f].symbols;
        // Index 0 is the ELF null symbol, so the scan starts at 1.
        for (uint32_t k = 1; k < symbols.size(); ++k) {
            const ElfSymbol &s = symbols[k];
            // Weak symbols enter the table just as global ones do, so two weak definitions of one
            // name are also refused as a duplicate.
            if (s.bind == elf::STB_LOCAL || s.section == elf::SHN_UNDEF)
                continue;
            if (s.section == elf::SHN_COMMON)
                throw LinkError(inputs[f].path + ": common symbol '" + s.name + "' (compile with -fno-common)");
            auto [it, fresh] = globals.emplace(s.name, Definition{f, k});
            if (!fresh)
                throw LinkError("symbol '" + s.name + "' is defined in both " + inputs[it->second.file].path +
                                " and " + inputs[f].path);
        }
    }

    // The result is the section's output offset plus the symbol value, or the raw value for
    // SHN_ABS.
    auto resolveDefined = [&](size_t f, const ElfSymbol &s) -> Target {
        if (s.section == elf::SHN_ABS)
            return {std::nullopt, s.value};
        auto it = placement[f].find(s.section);
        if (it == placement[f].end())
            throw LinkError(inputs[f].path + ": symbol '" + s.name + "' lies in a section that is not linked");
        return {it->second.kind, it->second.offset + s.value};
    };
    // A symbol defined in its own file, whether local or global, resolves there; an undefined one
    // resolves through the global table. The where text only prefixes error messages.
    auto resolve = [&](size_t f, uint32_t k, const std::string &where) -> Target {
        const ElfSymbol &s = inputs[f].symbols[k];
        if (s.section != elf::SHN_UNDEF)
            return resolveDefined(f, s);
        auto it = globals.find(s.name);
        if (it == globals.end())
            throw LinkError(where + ": undefined symbol '" + s.name + "'");
        return resolveDefined(it->second.file, inputs[it->second.file].symbols[it->second.symbol]);
    };

    for (size_t f = 0; f < inputs.size(); ++f) {
        const ElfObject &in = inputs[f];
        for (const auto &[section, relocations] : in.relocations) {
            auto placed = placement[f].find(section);
            if (placed == placement[f].end())
                continue;  // relocations of sections that are not linked (debug information)
            const ElfSection &s = in.sections[section];
            const Kind kind = placed->second.kind;
            // Relocations patch the module's copy of the object; the Read32 below takes its addend
            // from there.
            std::vector<uint8_t> &bytes = module.objects[number[kind] - 1].bytes;
            for (const ElfRelocation &r : relocations) {
                const std::string where = in.path + ": " + s.name + "+" + Hex(r.offset);
                if (r.type == elf::R_386_NONE)
                    continue;
                // Only these three types have a form in a VxD; every other type, such as a GOT
                // relocation, stops the link.
                if (r.type != elf::R_386_32 && r.type != elf::R_386_PC32 && r.type != elf::R_386_PLT32)
                    throw LinkError(where + ": relocation " + RelocationName(r.type) + " (type " +
                                    std::to_string(r.type) + ") cannot be expressed in a VxD");
                // The sum is computed in 64 bits so that an offset near 2^32 cannot wrap past the
                // check; a NOBITS section has no bytes to hold an addend.
                if (s.type == elf::SHT_NOBITS || uint64_t(r.offset) + 4 > s.size)
                    throw LinkError(where + ": relocation lies outside its section");
                const uint32_t site = placed->second.offset + r.offset;
                // REL relocations keep their addend in the bytes being patched, so it must be read
                // before they are overwritten.
                const uint32_t addend = Read32(bytes, site);
                const Target target = resolve(f, r.symbol, where);
                if (r.type == elf::R_386_32) {
                    if (!target.kind) {
                        Write32(bytes, site, target.value + addend);
                        continue;
                    }
                    // A negative addend wraps this to a large value, which the size check below
                    // refuses. An offset equal to the size, one past the end, is still allowed:
                    // with an object of 0x200 bytes, 0x200 passes and 0x201 fails.
                    const uint32_t offset = target.value + addend;
                    const uint32_t size = uint32_t(module.objects[number[*target.kind] - 1].bytes.size());
                    if (offset > size)
                        throw LinkError(where + ": " + RelocationName(r.type) + " points " + Hex(offset) +
                                        " into an object of " + Hex(size) + " bytes, which a fixup cannot express");
                    // Zeroed because LeFixup's loader writes the whole address: the target
                    // object's load address plus targetOffset.
                    Write32(bytes, site, 0);  // the loader writes the address
                    module.fixups.push_back({number[kind], site, number[*target.kind], offset});
                } else {  // R_386_PC32, R_386_PLT32: there is no PLT, so the same
                    // The objects are loaded at independent addresses, so only a distance inside
                    // one object stays fixed after loading.
                    if (!target.kind || *target.kind != kind)
                        throw LinkError(where + ": " + RelocationName(r.type) + " from the " +
                                        (kind == Code ? "code" : "data") + " object to " +
                                        (!target.kind ? std::string("an absolute symbol")
                                                      : std::string("the ") + (*target.kind == Code ? "code" : "data") +
                                                            " object") +
                                        " cannot be expressed: this linker writes 32-bit offset fixups only");
                    // The value is S + A - P, with P the site offset in the same object. For
                    // example, a target of 0x100, an addend of -4 and a site of 0x40 give 0xBC;
                    // the arithmetic wraps in uint32_t.
                    Write32(bytes, site, target.value + addend - site);
                }
            }
        }
    }

    // The DDB is read after relocation, so its bytes already hold the patched values.
    const std::string ddb = moduleName + "_DDB";
    auto it = globals.find(ddb);
    if (it == globals.end())
        throw LinkError("no global symbol '" + ddb + "' (the Device Descriptor Block)");
    const Target at = resolveDefined(it->second.file, inputs[it->second.file].symbols[it->second.symbol]);
    if (!at.kind || *at.kind != Data)
        throw LinkError("'" + ddb + "' is not in the data object");
    const std::vector<uint8_t> &data = module.objects[number[Data] - 1].bytes;
    // Computed in 64 bits; the whole 0x50-byte block must lie inside the data object.
    if (uint64_t(at.value) + le::kDdbSize > data.size())
        throw LinkError("'" + ddb + "' is shorter than a Device Descriptor Block");
    // Bytes 4-5 and 6-7 of the block are read little-endian; WriteLe copies the two values into
    // the LE header.
    module.ddkVersion = uint16_t(data[at.value + 4] | data[at.value + 5] << 8);
    module.deviceId = uint16_t(data[at.value + 6] | data[at.value + 7] << 8);
    module.exports.push_back({ddb, 1, number[Data], at.value});

    // Sorting by object and then offset puts neighbours side by side for the overlap check below.
    std::sort(module.fixups.begin(), module.fixups.end(), [](const LeFixup &a, const LeFixup &b) {
        return a.object != b.object ? a.object < b.object : a.offset < b.offset;
    });
    // Two 4-byte fixup sites in one object must be at least 4 bytes apart; sites at 0x10 and 0x12
    // are refused. PC-relative patches are not fixups and are not checked here.
    for (size_t i = 1; i < module.fixups.size(); ++i)
        if (module.fixups[i].object == module.fixups[i - 1].object &&
            module.fixups[i].offset < module.fixups[i - 1].offset + 4)
            throw LinkError("two relocations overlap at " + Hex(module.fixups[i].offset) + " of object " +
                            std::to_string(module.fixups[i].object));
    return module;
}

}  // namespace lelink
