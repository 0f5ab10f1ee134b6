// The Linear Executable file of a VxD, as the Windows 9x loader reads it.
//
//   0x00  MZ header and a DOS stub that says the file is no DOS program;
//         e_lfanew (0x3C) points to the LE header
//   0x80  LE header (0xC4 bytes); the table offsets in it count from the
//         LE header, except those of the pages and the nonresident names,
//         which count from the start of the file
//         loader section: object table, object page table, resident-name
//         table, entry table
//         fixup section: fixup page table, fixup record table (the import
//         tables are empty)
//         pages: every page of every object, 4,096 bytes each except the
//         last page of the file
//         nonresident-name table
#include <algorithm>
#include <cstring>

#include "le_module.h"

namespace lelink {
namespace {

class Out {
public:
    std::vector<uint8_t> bytes;

    size_t size() const { return bytes.size(); }
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) { u8(uint8_t(v)); u8(uint8_t(v >> 8)); }
    void u32(uint32_t v) { u16(uint16_t(v)); u16(uint16_t(v >> 16)); }
    void raw(const void *p, size_t n) { auto b = static_cast<const uint8_t *>(p); bytes.insert(bytes.end(), b, b + n); }
    void align(size_t a) { bytes.resize((bytes.size() + a - 1) / a * a, 0); }
    void put16(size_t at, uint16_t v) { bytes[at] = uint8_t(v); bytes[at + 1] = uint8_t(v >> 8); }
    void put32(size_t at, uint32_t v) { put16(at, uint16_t(v)); put16(at + 2, uint16_t(v >> 16)); }
    void name(const std::string &text, uint16_t ordinal) {
        if (text.empty() || text.size() > 127)
            throw LinkError("name '" + text + "' cannot stand in a name table");
        u8(uint8_t(text.size()));
        raw(text.data(), text.size());
        u16(ordinal);
    }
};

constexpr uint32_t LE_AT = 0x80;

void write_stub(Out &out) {
    static const uint8_t code[] = {
        0x0E,              // push cs
        0x1F,              // pop ds
        0xBA, 0x0E, 0x00,  // mov dx, message
        0xB4, 0x09,        // mov ah, 9
        0xCD, 0x21,        // int 21h
        0xB8, 0x01, 0x4C,  // mov ax, 4C01h
        0xCD, 0x21,        // int 21h
    };
    static const char message[] = "This program cannot be run in DOS mode.\r\r\n$";
    const uint32_t image = 0x40 + sizeof code + sizeof message - 1;
    out.bytes.assign(0x40, 0);
    out.put16(0x00, 0x5A4D);                  // "MZ"
    out.put16(0x02, uint16_t(image % 512));   // bytes on the last 512-byte page
    out.put16(0x04, uint16_t((image + 511) / 512));
    out.put16(0x08, 4);                       // header paragraphs
    out.put16(0x0A, 0x0010);                  // minimum extra paragraphs
    out.put16(0x0C, 0xFFFF);                  // maximum extra paragraphs
    out.put16(0x10, 0x00B8);                  // SP
    out.put16(0x18, 0x40);                    // relocation table: new-format executable
    out.put32(0x3C, LE_AT);                   // e_lfanew
    out.raw(code, sizeof code);
    out.raw(message, sizeof message - 1);
    out.align(LE_AT);
}

}  // namespace

std::vector<uint8_t> write_le(const LeModule &module) {
    const uint32_t P = le::PAGE_SIZE;
    Out out;
    write_stub(out);

    // Pages: each object's first page number (1-based) and page count.
    std::vector<uint32_t> first_page, page_count;
    uint32_t pages = 0;
    for (const LeObject &object : module.objects) {
        first_page.push_back(pages + 1);
        page_count.push_back(uint32_t((object.bytes.size() + P - 1) / P));
        pages += page_count.back();
    }
    if (pages == 0)
        throw LinkError("the module has no pages");

    out.bytes.resize(LE_AT + 0xC4, 0);
    auto header = [&](uint32_t field, uint32_t value) { out.put32(LE_AT + field, value); };
    auto here = [&]() { return uint32_t(out.size() - LE_AT); };

    // Object table. The relocation bases are consecutive and page aligned
    // from 0; the loader chooses the addresses and fixes every one up.
    const uint32_t object_table = here();
    uint32_t base = 0;
    for (size_t i = 0; i < module.objects.size(); ++i) {
        out.u32(uint32_t(module.objects[i].bytes.size()));  // virtual size
        out.u32(base);                                      // relocation base
        out.u32(module.objects[i].flags);
        out.u32(page_count[i] ? first_page[i] : 0);         // page table index
        out.u32(page_count[i]);                             // page table entries
        out.u32(0);                                         // reserved
        base += page_count[i] * P;
    }

    // Object page table: page numbers in order, 24 bits high byte first, and
    // the flags byte 0 (a legal physical page).
    const uint32_t page_table = here();
    for (uint32_t page = 1; page <= pages; ++page) {
        out.u8(uint8_t(page >> 16));
        out.u8(uint8_t(page >> 8));
        out.u8(uint8_t(page));
        out.u8(0);
    }

    const uint32_t resident_names = here();
    out.name(module.name, 0);
    for (const LeExport &e : module.exports)
        out.name(e.name, e.ordinal);
    out.u8(0);

    // Entry table: a bundle of 32-bit entries for each run of consecutive
    // ordinals in one object, unused bundles for the gaps.
    const uint32_t entry_table = here();
    std::vector<LeExport> exports = module.exports;
    std::sort(exports.begin(), exports.end(), [](auto &a, auto &b) { return a.ordinal < b.ordinal; });
    uint16_t next = 1;
    for (size_t i = 0; i < exports.size();) {
        if (exports[i].ordinal < next)
            throw LinkError("ordinal " + std::to_string(exports[i].ordinal) + " is exported twice");
        for (uint32_t gap = exports[i].ordinal - next; gap > 0;) {
            const uint8_t n = uint8_t(std::min<uint32_t>(gap, 255));
            out.u8(n);
            out.u8(le::BUNDLE_UNUSED);
            gap -= n;
        }
        size_t j = i;
        while (j < exports.size() && j - i < 255 && exports[j].object == exports[i].object &&
               exports[j].ordinal == exports[i].ordinal + (j - i))
            ++j;
        out.u8(uint8_t(j - i));
        out.u8(le::BUNDLE_ENTRY32);
        out.u16(exports[i].object);
        for (size_t k = i; k < j; ++k) {
            out.u8(le::ENTRY_EXPORTED_SHARED);
            out.u32(exports[k].offset);
        }
        next = uint16_t(exports[j - 1].ordinal + 1);
        i = j;
    }
    out.u8(0);
    const uint32_t loader_end = here();

    // Fixup records by page. A fixup whose four bytes cross into the next
    // page is listed in both pages, in the second with a negative offset.
    std::vector<std::vector<uint8_t>> records(pages);
    auto add_record = [&](uint32_t page, int32_t source, const LeFixup &f) {
        std::vector<uint8_t> &r = records[page - 1];
        uint8_t flags = le::TGT_INTERNAL;
        if (f.target_offset > 0xFFFF) flags |= le::TGT_OFFSET32;
        if (f.target_object > 0xFF) flags |= le::TGT_OBJECT16;
        r.push_back(le::SRC_OFFSET32);
        r.push_back(flags);
        r.push_back(uint8_t(source));
        r.push_back(uint8_t(uint32_t(source) >> 8));
        r.push_back(uint8_t(f.target_object));
        if (flags & le::TGT_OBJECT16) r.push_back(uint8_t(f.target_object >> 8));
        const int width = (flags & le::TGT_OFFSET32) ? 4 : 2;
        for (int i = 0; i < width; ++i) r.push_back(uint8_t(f.target_offset >> (8 * i)));
    };
    for (const LeFixup &f : module.fixups) {
        if (f.object < 1 || f.object > module.objects.size() || f.target_object < 1 ||
            f.target_object > module.objects.size())
            throw LinkError("a fixup names an object that does not exist");
        const uint32_t page = first_page[f.object - 1] + f.offset / P;
        const uint32_t in_page = f.offset % P;
        add_record(page, int32_t(in_page), f);
        if (in_page > P - 4)
            add_record(page + 1, int32_t(in_page) - int32_t(P), f);
    }

    const uint32_t fixup_page_table = here();
    uint32_t record_offset = 0;
    for (uint32_t page = 0; page < pages; ++page) {
        out.u32(record_offset);
        record_offset += uint32_t(records[page].size());
    }
    out.u32(record_offset);
    const uint32_t fixup_records = here();
    for (const auto &r : records)
        out.raw(r.data(), r.size());
    const uint32_t fixup_end = here();

    out.align(16);
    const uint32_t data_pages = uint32_t(out.size());
    uint32_t last_page_size = 0;
    for (size_t i = 0; i < module.objects.size(); ++i) {
        const auto &bytes = module.objects[i].bytes;
        for (uint32_t p = 0; p < page_count[i]; ++p) {
            const uint32_t from = p * P, n = std::min<uint32_t>(P, uint32_t(bytes.size()) - from);
            out.raw(bytes.data() + from, n);
            last_page_size = n;
            if (first_page[i] + p != pages) {
                out.bytes.resize(out.size() + (P - n), 0);
            }
        }
    }

    const uint32_t nonresident_names = uint32_t(out.size());
    out.name(module.description, 0);
    out.u8(0);

    uint32_t preload = 0;
    for (size_t i = 0; i < module.objects.size(); ++i)
        if (module.objects[i].flags & le::OBJ_PRELOAD)
            preload += page_count[i];

    out.put16(LE_AT + 0x00, 0x454C);  // "LE"
    header(0x04, 0);                   // byte order, word order, format level 0
    out.put16(LE_AT + 0x08, le::CPU_386);
    out.put16(LE_AT + 0x0A, le::OS_WINDOWS_386);
    header(0x10, le::MODULE_VXD);
    header(0x14, pages);
    header(0x28, P);
    header(0x2C, last_page_size);
    header(0x30, fixup_end - fixup_page_table);
    header(0x38, loader_end - object_table);
    header(0x40, object_table);
    header(0x44, uint32_t(module.objects.size()));
    header(0x48, page_table);
    header(0x50, resident_names);  // resource table: empty
    header(0x58, resident_names);
    header(0x5C, entry_table);
    header(0x68, fixup_page_table);
    header(0x6C, fixup_records);
    header(0x70, fixup_end);  // import module table: empty
    header(0x78, fixup_end);  // import procedure table: empty
    header(0x80, data_pages);
    header(0x84, preload);
    header(0x88, nonresident_names);
    header(0x8C, uint32_t(out.size()) - nonresident_names);
    out.put16(LE_AT + 0xC0, module.device_id);
    out.put16(LE_AT + 0xC2, module.ddk_version);
    return out.bytes;
}

}  // namespace lelink
