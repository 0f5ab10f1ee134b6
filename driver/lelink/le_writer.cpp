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
    std::vector<uint8_t> bytes_;

    size_t Size() const { return bytes_.size(); }
    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v) { U8(uint8_t(v)); U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)); U16(uint16_t(v >> 16)); }
    void Raw(const void *p, size_t n) { auto b = static_cast<const uint8_t *>(p); bytes_.insert(bytes_.end(), b, b + n); }
    void Align(size_t a) { bytes_.resize((bytes_.size() + a - 1) / a * a, 0); }
    void Put16(size_t at, uint16_t v) { bytes_[at] = uint8_t(v); bytes_[at + 1] = uint8_t(v >> 8); }
    void Put32(size_t at, uint32_t v) { Put16(at, uint16_t(v)); Put16(at + 2, uint16_t(v >> 16)); }
    void Name(const std::string &text, uint16_t ordinal) {
        if (text.empty() || text.size() > 127)
            throw LinkError("name '" + text + "' cannot stand in a name table");
        U8(uint8_t(text.size()));
        Raw(text.data(), text.size());
        U16(ordinal);
    }
};

constexpr uint32_t kLeAt = 0x80;

void WriteStub(Out &out) {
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
    out.bytes_.assign(0x40, 0);
    out.Put16(0x00, 0x5A4D);                  // "MZ"
    out.Put16(0x02, uint16_t(image % 512));   // bytes on the last 512-byte page
    out.Put16(0x04, uint16_t((image + 511) / 512));
    out.Put16(0x08, 4);                       // header paragraphs
    out.Put16(0x0A, 0x0010);                  // minimum extra paragraphs
    out.Put16(0x0C, 0xFFFF);                  // maximum extra paragraphs
    out.Put16(0x10, 0x00B8);                  // SP
    out.Put16(0x18, 0x40);                    // relocation table: new-format executable
    out.Put32(0x3C, kLeAt);                   // e_lfanew
    out.Raw(code, sizeof code);
    out.Raw(message, sizeof message - 1);
    out.Align(kLeAt);
}

}  // namespace

std::vector<uint8_t> WriteLe(const LeModule &module) {
    const uint32_t kPage = le::kPageSize;
    Out out;
    WriteStub(out);

    // Pages: each object's first page number (1-based) and page count.
    std::vector<uint32_t> firstPage, pageCount;
    uint32_t pages = 0;
    for (const LeObject &object : module.objects) {
        firstPage.push_back(pages + 1);
        pageCount.push_back(uint32_t((object.bytes.size() + kPage - 1) / kPage));
        pages += pageCount.back();
    }
    if (pages == 0)
        throw LinkError("the module has no pages");

    out.bytes_.resize(kLeAt + 0xC4, 0);
    auto header = [&](uint32_t field, uint32_t value) { out.Put32(kLeAt + field, value); };
    auto here = [&]() { return uint32_t(out.Size() - kLeAt); };

    // Object table. The relocation bases are consecutive and page aligned
    // from 0; the loader chooses the addresses and fixes every one up.
    const uint32_t objectTable = here();
    uint32_t base = 0;
    for (size_t i = 0; i < module.objects.size(); ++i) {
        out.U32(uint32_t(module.objects[i].bytes.size()));  // virtual size
        out.U32(base);                                      // relocation base
        out.U32(module.objects[i].flags);
        out.U32(pageCount[i] ? firstPage[i] : 0);           // page table index
        out.U32(pageCount[i]);                              // page table entries
        out.U32(0);                                         // reserved
        base += pageCount[i] * kPage;
    }

    // Object page table: page numbers in order, 24 bits high byte first, and
    // the flags byte 0 (a legal physical page).
    const uint32_t pageTable = here();
    for (uint32_t page = 1; page <= pages; ++page) {
        out.U8(uint8_t(page >> 16));
        out.U8(uint8_t(page >> 8));
        out.U8(uint8_t(page));
        out.U8(0);
    }

    const uint32_t residentNames = here();
    out.Name(module.name, 0);
    for (const LeExport &e : module.exports)
        out.Name(e.name, e.ordinal);
    out.U8(0);

    // Entry table: a bundle of 32-bit entries for each run of consecutive
    // ordinals in one object, unused bundles for the gaps.
    const uint32_t entryTable = here();
    std::vector<LeExport> exports = module.exports;
    std::sort(exports.begin(), exports.end(), [](auto &a, auto &b) { return a.ordinal < b.ordinal; });
    uint16_t next = 1;
    for (size_t i = 0; i < exports.size();) {
        if (exports[i].ordinal < next)
            throw LinkError("ordinal " + std::to_string(exports[i].ordinal) + " is exported twice");
        for (uint32_t gap = exports[i].ordinal - next; gap > 0;) {
            const uint8_t n = uint8_t(std::min<uint32_t>(gap, 255));
            out.U8(n);
            out.U8(le::kBundleUnused);
            gap -= n;
        }
        size_t j = i;
        while (j < exports.size() && j - i < 255 && exports[j].object == exports[i].object &&
               exports[j].ordinal == exports[i].ordinal + (j - i))
            ++j;
        out.U8(uint8_t(j - i));
        out.U8(le::kBundleEntry32);
        out.U16(exports[i].object);
        for (size_t k = i; k < j; ++k) {
            out.U8(le::kEntryExportedShared);
            out.U32(exports[k].offset);
        }
        next = uint16_t(exports[j - 1].ordinal + 1);
        i = j;
    }
    out.U8(0);
    const uint32_t loaderEnd = here();

    // Fixup records by page. A fixup whose four bytes cross into the next
    // page is listed in both pages, in the second with a negative offset.
    std::vector<std::vector<uint8_t>> records(pages);
    auto addRecord = [&](uint32_t page, int32_t source, const LeFixup &f) {
        std::vector<uint8_t> &r = records[page - 1];
        uint8_t flags = le::kTgtInternal;
        if (f.targetOffset > 0xFFFF) flags |= le::kTgtOffset32;
        if (f.targetObject > 0xFF) flags |= le::kTgtObject16;
        r.push_back(le::kSrcOffset32);
        r.push_back(flags);
        r.push_back(uint8_t(source));
        r.push_back(uint8_t(uint32_t(source) >> 8));
        r.push_back(uint8_t(f.targetObject));
        if (flags & le::kTgtObject16) r.push_back(uint8_t(f.targetObject >> 8));
        const int width = (flags & le::kTgtOffset32) ? 4 : 2;
        for (int i = 0; i < width; ++i) r.push_back(uint8_t(f.targetOffset >> (8 * i)));
    };
    for (const LeFixup &f : module.fixups) {
        if (f.object < 1 || f.object > module.objects.size() || f.targetObject < 1 ||
            f.targetObject > module.objects.size())
            throw LinkError("a fixup names an object that does not exist");
        const uint32_t page = firstPage[f.object - 1] + f.offset / kPage;
        const uint32_t inPage = f.offset % kPage;
        addRecord(page, int32_t(inPage), f);
        if (inPage > kPage - 4)
            addRecord(page + 1, int32_t(inPage) - int32_t(kPage), f);
    }

    const uint32_t fixupPageTable = here();
    uint32_t recordOffset = 0;
    for (uint32_t page = 0; page < pages; ++page) {
        out.U32(recordOffset);
        recordOffset += uint32_t(records[page].size());
    }
    out.U32(recordOffset);
    const uint32_t fixupRecords = here();
    for (const auto &r : records)
        out.Raw(r.data(), r.size());
    const uint32_t fixupEnd = here();

    out.Align(16);
    const uint32_t dataPages = uint32_t(out.Size());
    uint32_t lastPageSize = 0;
    for (size_t i = 0; i < module.objects.size(); ++i) {
        const auto &bytes = module.objects[i].bytes;
        for (uint32_t p = 0; p < pageCount[i]; ++p) {
            const uint32_t from = p * kPage, n = std::min<uint32_t>(kPage, uint32_t(bytes.size()) - from);
            out.Raw(bytes.data() + from, n);
            lastPageSize = n;
            if (firstPage[i] + p != pages) {
                out.bytes_.resize(out.Size() + (kPage - n), 0);
            }
        }
    }

    const uint32_t nonresidentNames = uint32_t(out.Size());
    out.Name(module.description, 0);
    out.U8(0);

    uint32_t preload = 0;
    for (size_t i = 0; i < module.objects.size(); ++i)
        if (module.objects[i].flags & le::kObjPreload)
            preload += pageCount[i];

    out.Put16(kLeAt + 0x00, 0x454C);  // "LE"
    header(0x04, 0);                   // byte order, word order, format level 0
    out.Put16(kLeAt + 0x08, le::kCpu386);
    out.Put16(kLeAt + 0x0A, le::kOsWindows386);
    header(0x10, le::kModuleVxd);
    header(0x14, pages);
    header(0x28, kPage);
    header(0x2C, lastPageSize);
    header(0x30, fixupEnd - fixupPageTable);
    header(0x38, loaderEnd - objectTable);
    header(0x40, objectTable);
    header(0x44, uint32_t(module.objects.size()));
    header(0x48, pageTable);
    header(0x50, residentNames);  // resource table: empty
    header(0x58, residentNames);
    header(0x5C, entryTable);
    header(0x68, fixupPageTable);
    header(0x6C, fixupRecords);
    header(0x70, fixupEnd);  // import module table: empty
    header(0x78, fixupEnd);  // import procedure table: empty
    header(0x80, dataPages);
    header(0x84, preload);
    header(0x88, nonresidentNames);
    header(0x8C, uint32_t(out.Size()) - nonresidentNames);
    out.Put16(kLeAt + 0xC0, module.deviceId);
    out.Put16(kLeAt + 0xC2, module.ddkVersion);
    return out.bytes_;
}

}  // namespace lelink
