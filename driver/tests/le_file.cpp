/*
 * Parses a Linear Executable VxD image from its bytes into a File, throwing a FormatError that
 * names the table and the problem at the first thing it refuses, and then lays the objects out in
 * memory with their fixups applied. Parse calls the readers in a fixed order: header, section
 * bounds, objects, page map, resident names, entries, fixups, nonresident names. Entries and
 * fixups rely on the objects, and the page ownership, that earlier steps have already checked.
 * Every table is read through a Window bounded to that table's span. Load copies pages through the
 * page map and patches each fixup field, and EntryAddress resolves an ordinal against the
 * resulting Image.
 */
#include "le_file.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace lefile {
namespace {

// Required as the header's page size. It is also the unit in which Load sizes and fills object
// memory.
constexpr uint32_t kPage = 4096;
// Length of the LE header window. The last fields read, the device id and DDK version, end exactly
// here, and the object table may not start before it.
constexpr uint32_t kHeaderSize = 0xC4;
// A 16 MiB cap on each object, which also bounds the memory Load allocates for it.
constexpr uint32_t kMaxObjectSize = 16u << 20;
constexpr uint32_t kModuleTypeMask = 0x38000;  // all set: Windows VxD
// Any object flag bit outside this set is refused. ReadObjects also requires 0x0001 and 0x2000 to
// be set.
constexpr uint32_t kObjectFlagsKnown = 0x0001 | 0x0002 | 0x0004 | 0x0010 | 0x0020 | 0x0040 | 0x2000;

// 24 chars hold "0x", up to 16 hex digits and the terminator.
std::string Hex(uint64_t v) {
    char s[24];
    std::snprintf(s, sizeof s, "0x%llX", static_cast<unsigned long long>(v));
    return s;
}

// Being noreturn lets callers such as EntryAddress end on a Fail without a return statement.
[[noreturn]] void Fail(const std::string &message) { throw FormatError(message); }

// A window onto the file: [begin, end) in file offsets. Every read is
// checked against the window, so a table cannot run into its neighbours
// or past the end of the file.
class Window {
public:
    // The window keeps only a reference to bytes, so the vector must outlive it. Both bounds are
    // file offsets, and the end is checked against the file size before any read.
    Window(const std::vector<uint8_t> &bytes, uint64_t begin, uint64_t end, std::string what)
        : bytes_(bytes), at_(begin), end_(end), what_(std::move(what)) {
        if (end > bytes.size())
            Fail("truncated: the " + what_ + " (" + Hex(begin) + " to " + Hex(end) +
                 ") ends past the end of the file (" + Hex(bytes.size()) + " bytes)");
        if (begin > end)
            Fail("the " + what_ + " has a negative size");
    }
    uint64_t At() const { return at_; }
    uint64_t Left() const { return end_ - at_; }
    uint8_t U8() { Need(1); return bytes_[at_++]; }
    // Little-endian: the bytes 34 12 give 0x1234.
    uint16_t U16() { Need(2); uint16_t v = uint16_t(bytes_[at_] | bytes_[at_ + 1] << 8); at_ += 2; return v; }
    // The low word is read in its own statement so that it is certainly read first. Inside a
    // single expression, the order of the two calls would be unspecified.
    uint32_t U32() { uint32_t lo = U16(); return lo | uint32_t(U16()) << 16; }
    // Copies n raw bytes as they are, including any zero bytes.
    std::string Text(size_t n) {
        Need(n);
        std::string s(bytes_.begin() + long(at_), bytes_.begin() + long(at_ + n));
        at_ += n;
        return s;
    }

private:
    // Compares n against the space left instead of computing at_ + n, so a huge n cannot wrap past
    // the check.
    void Need(uint64_t n) const {
        if (n > end_ - at_)
            Fail("truncated: the " + what_ + " ends in the middle of an item at " + Hex(at_));
    }
    const std::vector<uint8_t> &bytes_;
    uint64_t at_, end_;
    std::string what_;
};

// The reads below must follow the LE header's field layout exactly, since each U32 or U16 advances
// the window. Fields that are only skipped are still read to keep that position.
Header ReadHeader(const std::vector<uint8_t> &bytes) {
    if (bytes.size() < 0x40)
        Fail("truncated: no room for the MZ header");
    if (bytes[0] != 'M' || bytes[1] != 'Z')
        Fail("MZ header: signature is not 'MZ'");
    // e_lfanew is the 32-bit value at 0x3C to 0x40 of the MZ header.
    Window mz(bytes, 0x3C, 0x40, "MZ header");
    Header h;
    h.at = mz.U32();
    // The offset must lie at or after 0x40, past the MZ header, and be a multiple of 4.
    if (h.at < 0x40 || h.at % 4 != 0)
        Fail("MZ header: e_lfanew " + Hex(h.at) + " does not point past the MZ header to an aligned LE header");
    Window le(bytes, h.at, uint64_t(h.at) + kHeaderSize, "LE header");
    const std::string signature = le.Text(2);
    if (signature != "LE")
        Fail("LE header: signature is '" + signature + "', not 'LE'");
    // Byte order and word order must both be 0. If the first is nonzero, the second is not read,
    // and the check fails either way.
    if (le.U8() != 0 || le.U8() != 0)
        Fail("LE header: byte or word order is not little-endian");
    if (le.U32() != 0)
        Fail("LE header: format level is not 0");
    h.cpu = le.U16();
    h.os = le.U16();
    le.U32();  // module version
    h.moduleFlags = le.U32();
    h.pages = le.U32();
    // These four are read only to require that all are zero.
    const uint32_t startObject = le.U32(), eip = le.U32(), stackObject = le.U32(), esp = le.U32();
    h.pageSize = le.U32();
    h.lastPageSize = le.U32();
    h.fixupSize = le.U32();
    le.U32();  // fixup checksum
    h.loaderSize = le.U32();
    le.U32();  // loader checksum
    h.objectTable = le.U32();
    h.objectCount = le.U32();
    h.pageTable = le.U32();
    const uint32_t iteratedPages = le.U32();
    h.resourceTable = le.U32();
    const uint32_t resources = le.U32();
    h.residentNames = le.U32();
    h.entryTable = le.U32();
    le.U32();  // module directives table
    const uint32_t directives = le.U32();
    h.fixupPages = le.U32();
    h.fixupRecords = le.U32();
    h.importModules = le.U32();
    h.importModuleCount = le.U32();
    h.importProcs = le.U32();
    le.U32();  // per-page checksums
    h.dataPages = le.U32();
    h.preloadPages = le.U32();
    h.nonresidentNames = le.U32();
    h.nonresidentSize = le.U32();
    le.Text(0xC0 - 0x90);  // nonresident checksum .. Windows resources
    h.deviceId = le.U16();
    h.ddkVersion = le.U16();

    // CPU types 2 to 4 are accepted.
    if (h.cpu < 2 || h.cpu > 4)
        Fail("LE header: CPU type " + std::to_string(h.cpu) + " is not an 80386 or later");
    if (h.os != 4)
        Fail("LE header: OS type " + std::to_string(h.os) + " is not Windows 386 (4)");
    if ((h.moduleFlags & kModuleTypeMask) != kModuleTypeMask)
        Fail("LE header: module flags " + Hex(h.moduleFlags) + " do not mark a virtual device driver");
    if (startObject || eip || stackObject || esp)
        Fail("LE header: a VxD has no start or stack object");
    if (h.pageSize != kPage)
        Fail("LE header: page size " + Hex(h.pageSize) + " is not 4096");
    // At least one page is required, and the last page must hold 1 to 4096 bytes.
    if (h.pages == 0 || h.lastPageSize == 0 || h.lastPageSize > kPage)
        Fail("LE header: " + std::to_string(h.pages) + " pages with a last page of " +
             std::to_string(h.lastPageSize) + " bytes");
    if (iteratedPages || resources || directives)
        Fail("LE header: iterated pages, resources or module directives in a VxD");
    if (h.importModuleCount)
        Fail("LE header: the module imports from other modules");
    return h;
}

// The loader section and the fixup section must lie after the header,
// inside the file, in their declared sizes.
void CheckSections(const Header &h, size_t fileSize) {
    // Offsets in the header are relative to the LE header, so h.at is added. The sums are done in
    // 64 bits so they cannot wrap.
    const uint64_t loaderBegin = uint64_t(h.at) + h.objectTable, loaderEnd = loaderBegin + h.loaderSize;
    if (h.objectTable < kHeaderSize)
        Fail("LE header: the object table overlaps the header");
    if (loaderEnd > fileSize)
        Fail("truncated: the loader section (" + Hex(loaderBegin) + " to " + Hex(loaderEnd) +
             ") ends past the end of the file (" + Hex(fileSize) + " bytes)");
    auto insideLoader = [&](uint32_t offset, const char *what) {
        // A half-open range in header-relative offsets: a table may start at objectTable but not
        // at objectTable + loaderSize.
        if (offset < h.objectTable || offset >= h.objectTable + uint64_t(h.loaderSize))
            Fail(std::string("LE header: the ") + what + " lies outside the loader section");
    };
    insideLoader(h.pageTable, "object page table");
    insideLoader(h.residentNames, "resident-name table");
    insideLoader(h.entryTable, "entry table");
    const uint64_t fixupBegin = h.fixupPages, fixupEnd = fixupBegin + h.fixupSize;
    // For example, with the object table at 0xC4 and a loader section of 0x100 bytes, the fixup
    // page table must start at 0x1C4 or later.
    if (fixupBegin < uint64_t(h.objectTable) + h.loaderSize)
        Fail("LE header: the fixup section overlaps the loader section");
    // The fixup page table holds pages + 1 four-byte offsets, so the records start at least that
    // far in: with 3 pages, 16 bytes. The import module table marks the end of the records, so it
    // may not precede them.
    if (h.fixupRecords < h.fixupPages + (uint64_t(h.pages) + 1) * 4 || h.fixupRecords > fixupEnd ||
        h.importModules < h.fixupRecords || h.importModules > fixupEnd || h.importProcs > fixupEnd)
        Fail("LE header: the fixup page table, fixup record table and import tables are out of order");
    if (uint64_t(h.at) + fixupEnd > fileSize)
        Fail("truncated: the fixup section ends past the end of the file (" + Hex(fileSize) + " bytes)");
    // dataPages is a file offset, unlike the header-relative fields, so it is compared against
    // h.at + fixupEnd.
    if (h.dataPages < uint64_t(h.at) + fixupEnd)
        Fail("LE header: the pages begin inside the fixup section");
}

// Each object entry is 24 bytes, and its sixth word is read and ignored. owner counts how many
// objects claim each page table entry; index 0 is unused because entries are numbered from 1.
void ReadObjects(const std::vector<uint8_t> &bytes, File &f) {
    const Header &h = f.header;
    // Between 1 and 64 objects are accepted.
    if (h.objectCount == 0 || h.objectCount > 64)
        Fail("object table: " + std::to_string(h.objectCount) + " objects");
    Window w(bytes, uint64_t(h.at) + h.objectTable, uint64_t(h.at) + h.objectTable + uint64_t(h.objectCount) * 24,
             "object table");
    std::vector<int> owner(h.pages + 1, 0);
    for (uint32_t i = 1; i <= h.objectCount; ++i) {
        Object o;
        o.size = w.U32();
        o.base = w.U32();
        o.flags = w.U32();
        o.firstPage = w.U32();
        o.pageCount = w.U32();
        w.U32();
        const std::string name = "object table: object " + std::to_string(i);
        if (o.flags & ~kObjectFlagsKnown)
            Fail(name + ": flags " + Hex(o.flags) + " hold bits that a VxD object does not use");
        if (!(o.flags & 0x0001) || !(o.flags & 0x2000))
            Fail(name + ": flags " + Hex(o.flags) + " are not those of a readable 32-bit object");
        if (o.size > kMaxObjectSize)
            Fail(name + ": " + std::to_string(o.size) + " bytes, more than a VxD object takes");
        if (o.base % kPage)
            Fail(name + ": relocation base " + Hex(o.base) + " is not page aligned");
        // The page count may not exceed the size rounded up to whole pages. Size 5000 rounds to
        // 8192, so at most 2 pages. Fewer pages are allowed, and Load zero-fills the rest.
        if (uint64_t(o.pageCount) * kPage > (uint64_t(o.size) + kPage - 1) / kPage * kPage)
            Fail(name + ": " + std::to_string(o.pageCount) + " pages for " + std::to_string(o.size) + " bytes");
        // Objects with no pages skip the range check. Otherwise the run firstPage .. firstPage +
        // pageCount - 1 must lie in 1..pages, computed in 64 bits.
        if (o.pageCount && (o.firstPage < 1 || uint64_t(o.firstPage) + o.pageCount - 1 > h.pages))
            Fail(name + ": its pages (" + std::to_string(o.firstPage) + " and on) are not in the page table");
        // The post-increment returns the earlier count, so a second claim on the same entry fails.
        for (uint32_t p = 0; p < o.pageCount; ++p)
            if (owner[o.firstPage + p]++)
                Fail(name + ": page table entry " + std::to_string(o.firstPage + p) + " belongs to two objects");
        f.objects.push_back(o);
    }
    // Together with the loop above, every entry ends up owned by exactly one object.
    for (uint32_t p = 1; p <= h.pages; ++p)
        if (!owner[p])
            Fail("object table: page table entry " + std::to_string(p) + " belongs to no object");
}

// Each entry is 4 bytes: a 3-byte page number, high byte first, then a flag byte that must be 0.
// The bytes 00 00 02 00 map the entry to page 2. With distinct values in 1..pages and exactly
// pages entries, the map is a permutation.
void ReadPageMap(const std::vector<uint8_t> &bytes, File &f) {
    const Header &h = f.header;
    Window w(bytes, uint64_t(h.at) + h.pageTable, uint64_t(h.at) + h.pageTable + uint64_t(h.pages) * 4,
             "object page table");
    std::set<uint32_t> seen;
    for (uint32_t i = 1; i <= h.pages; ++i) {
        const uint32_t high = w.U8(), middle = w.U8(), low = w.U8();
        const uint8_t flags = w.U8();
        const uint32_t page = high << 16 | middle << 8 | low;
        const std::string name = "object page table: entry " + std::to_string(i);
        if (flags != 0)
            Fail(name + ": page flags " + Hex(flags) + " are not a legal physical page");
        if (page < 1 || page > h.pages)
            Fail(name + ": page number " + std::to_string(page) + " is not one of the file's " +
                 std::to_string(h.pages) + " pages");
        if (!seen.insert(page).second)
            Fail(name + ": page " + std::to_string(page) + " is mapped twice");
        f.pageMap.push_back(page);
    }
    // The header already guarantees pages >= 1, so pages - 1 does not underflow. For example, data
    // at 0x1000 with 3 pages and a last page of 0x200 bytes ends at 0x1000 + 0x2000 + 0x200 =
    // 0x3200.
    const uint64_t end = uint64_t(h.dataPages) + uint64_t(h.pages - 1) * kPage + h.lastPageSize;
    if (end > bytes.size())
        Fail("truncated: the pages (" + Hex(h.dataPages) + " to " + Hex(end) + ") end past the end of the file (" +
             Hex(bytes.size()) + " bytes)");
    // Pages are stored in file order, and only the last one is short.
    for (uint32_t p = 0; p < h.pages; ++p) {
        const uint64_t at = uint64_t(h.dataPages) + uint64_t(p) * kPage;
        const uint32_t n = p + 1 == h.pages ? h.lastPageSize : kPage;
        f.pages.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + n));
    }
}

// Takes the window by value so each table reads its own copy. Entries are a length byte, that many
// bytes of text and a 16-bit ordinal, ending at a zero length byte. Running out of window first
// fails as truncation. The first name must carry ordinal 0.
std::vector<Name> ReadNames(Window w, const std::string &table) {
    std::vector<Name> names;
    for (;;) {
        const uint8_t length = w.U8();
        if (length == 0)
            break;
        if (length > 127)
            Fail(table + ": name length " + std::to_string(length) + " is too long");
        Name n;
        n.text = w.Text(length);
        n.ordinal = w.U16();
        names.push_back(n);
    }
    if (names.empty() || names[0].ordinal != 0)
        Fail(table + ": the first name is not the module's (ordinal 0)");
    return names;
}

// The header gives no length for the entry table, so its window runs to the end of the loader
// section. Ordinals count from 1. A type 0 bundle only skips count ordinals: with count 2 of type
// 0 followed by count 1 of type 3, the single entry gets ordinal 3.
void ReadEntries(const std::vector<uint8_t> &bytes, File &f) {
    const Header &h = f.header;
    Window w(bytes, uint64_t(h.at) + h.entryTable, uint64_t(h.at) + h.objectTable + h.loaderSize, "entry table");
    uint32_t ordinal = 1;
    for (;;) {
        const uint8_t count = w.U8();
        if (count == 0)
            break;
        const uint8_t type = w.U8();
        if (type == 0) {
            ordinal += count;
            continue;
        }
        if (type != 3)
            Fail("entry table: bundle type " + std::to_string(type) + " at ordinal " + std::to_string(ordinal) +
                 " is not a 32-bit entry bundle");
        const uint16_t object = w.U16();
        // Object numbers are 1-based indexes into f.objects.
        if (object < 1 || object > f.objects.size())
            Fail("entry table: bundle at ordinal " + std::to_string(ordinal) + " names object " +
                 std::to_string(object));
        for (uint8_t i = 0; i < count; ++i, ++ordinal) {
            Entry e;
            e.ordinal = uint16_t(ordinal);
            e.object = object;
            e.flags = w.U8();
            e.offset = w.U32();
            // An entry's offset must lie strictly inside its object.
            if (e.offset >= f.objects[object - 1].size)
                Fail("entry table: ordinal " + std::to_string(ordinal) + " at " + Hex(e.offset) +
                     " lies outside object " + std::to_string(object));
            f.entries.push_back(e);
        }
    }
}

// The fixup page table gives pages + 1 offsets into the record table, and page i's records lie
// between offsets[i-1] and offsets[i]. CheckSections ensured that importModules is at least
// fixupRecords, so recordsSize does not underflow.
void ReadFixups(const std::vector<uint8_t> &bytes, File &f) {
    const Header &h = f.header;
    const uint64_t recordsAt = uint64_t(h.at) + h.fixupRecords;
    const uint32_t recordsSize = h.importModules - h.fixupRecords;
    // This window ends where the records begin, so the offsets cannot run into them.
    Window table(bytes, uint64_t(h.at) + h.fixupPages, recordsAt, "fixup page table");
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i <= h.pages; ++i)
        offsets.push_back(table.U32());
    // The offsets must start at 0 and end exactly at the size of the record table.
    if (offsets.front() != 0 || offsets.back() != recordsSize)
        Fail("fixup page table: it spans " + Hex(offsets.back() - offsets.front()) +
             " bytes of records, the fixup record table holds " + Hex(recordsSize));
    // The offsets may stay equal, which means a page with no records, but may not decrease. The
    // message numbers entries from 1.
    for (uint32_t i = 0; i < h.pages; ++i)
        if (offsets[i + 1] < offsets[i])
            Fail("fixup page table: entry " + std::to_string(i + 2) + " runs backwards");

    // The object and offset in it of each page table entry.
    std::vector<std::pair<uint32_t, uint32_t>> place(h.pages + 1);
    // Maps each page table entry to its 0-based object and its byte offset in that object.
    // ReadObjects proved every entry has exactly one owner, so every slot is filled.
    for (uint32_t o = 0; o < f.objects.size(); ++o)
        for (uint32_t p = 0; p < f.objects[o].pageCount; ++p)
            place[f.objects[o].firstPage + p] = {o, p * kPage};

    for (uint32_t page = 1; page <= h.pages; ++page) {
        // Each page gets its own window, so a record cannot spill into the next page's list.
        Window w(bytes, recordsAt + offsets[page - 1], recordsAt + offsets[page], "fixup record table");
        const auto [object, pageOffset] = place[page];
        const uint32_t objectSize = f.objects[object].size;
        for (int n = 1; w.Left() > 0; ++n) {
            const std::string name = "fixup record " + std::to_string(n) + " of page " + std::to_string(page);
            // Only source type 0x07 is accepted. Flag 0x40 selects a 16-bit target object number
            // and 0x10 a 32-bit target offset; no other flag bit is allowed.
            const uint8_t sourceType = w.U8(), flags = w.U8();
            if (sourceType != 0x07)
                Fail(name + ": source type " + Hex(sourceType) + " is not a 32-bit offset");
            if (flags & ~0x50)
                Fail(name + ": target flags " + Hex(flags) + " are not an internal reference");
            Fixup x;
            x.page = page;
            x.source = int16_t(w.U16());
            x.object = (flags & 0x40) ? w.U16() : w.U8();
            x.target = (flags & 0x10) ? w.U32() : w.U16();
            // The range -3..4095 lets a 4-byte field begin up to 3 bytes before its page.
            if (x.source < -3 || x.source >= int32_t(kPage))
                Fail(name + ": source offset " + std::to_string(x.source) + " lies outside its page");
            // For example, source -2 on an object's second page, at page offset 4096, gives field
            // 4094. The whole 4 bytes must fit in the object.
            const int64_t field = int64_t(pageOffset) + x.source;
            if (field < 0 || field + 4 > objectSize)
                Fail(name + ": the field at " + std::to_string(field) + " lies outside object " +
                     std::to_string(object + 1));
            if (x.object < 1 || x.object > f.objects.size())
                Fail(name + ": target object " + std::to_string(x.object) + " does not exist");
            // The target may equal the object's size, pointing just past its end.
            if (x.target > f.objects[x.object - 1].size)
                Fail(name + ": target " + Hex(x.target) + " lies outside object " + std::to_string(x.object));
            f.fixups.push_back(x);
        }
    }
    // A field that crosses a page boundary is listed in both pages.
    std::map<std::pair<uint32_t, int64_t>, int> halves;
    // A field with source below 0 or above 4092 crosses a page boundary. The earlier page's record
    // adds 1 and the later page's negative one adds 2, so a listing in both pages sums to 3.
    // Source 4094 on page offset 0 and source -2 on page offset 4096 both key field 4094.
    for (const Fixup &x : f.fixups)
        if (x.source < 0 || x.source > int32_t(kPage) - 4) {
            const auto [object, pageOffset] = place[x.page];
            const int64_t field = int64_t(pageOffset) + x.source;
            halves[{object, field}] += x.source < 0 ? 2 : 1;
        }
    for (const auto &[where, seen] : halves)
        if (seen != 3)
            Fail("fixup record table: the field at " + std::to_string(where.second) + " of object " +
                 std::to_string(where.first + 1) + " crosses a page boundary but is listed in one page only");
}

}  // namespace

// The order matters: entries and fixups index f.objects, and fixups use the page ownership that
// ReadObjects proved. The resident-name window runs to the loader end, while the nonresident
// window uses file offsets without h.at.
File Parse(const std::vector<uint8_t> &bytes) {
    File f;
    f.header = ReadHeader(bytes);
    const Header &h = f.header;
    CheckSections(h, bytes.size());
    ReadObjects(bytes, f);
    ReadPageMap(bytes, f);
    f.residentNames = ReadNames(Window(bytes, uint64_t(h.at) + h.residentNames,
                                       uint64_t(h.at) + h.objectTable + h.loaderSize, "resident-name table"),
                                "resident-name table");
    ReadEntries(bytes, f);
    ReadFixups(bytes, f);
    f.nonresidentNames = ReadNames(Window(bytes, h.nonresidentNames,
                                          uint64_t(h.nonresidentNames) + h.nonresidentSize, "nonresident-name table"),
                                   "nonresident-name table");
    // Every resident name except the module's own must name an ordinal the entry table holds. The
    // search is linear over the entries.
    for (const Name &n : f.residentNames) {
        if (n.ordinal == 0)
            continue;
        if (std::none_of(f.entries.begin(), f.entries.end(), [&](const Entry &e) { return e.ordinal == n.ordinal; }))
            Fail("resident-name table: '" + n.text + "' names ordinal " + std::to_string(n.ordinal) +
                 ", which the entry table does not hold");
    }
    return f;
}

// Object page p is page table entry firstPage + p, whose 1-based pageMap value picks the file
// page: entry 2 mapped to page 3 reads file.pages[2]. Memory is the object size rounded up to
// pages and zero-filled, so a short last page leaves zeros after it.
Image Load(const File &file, const std::vector<uint32_t> &bases) {
    if (bases.size() != file.objects.size())
        Fail("load: one address per object is needed");
    Image image;
    image.base = bases;
    for (size_t o = 0; o < file.objects.size(); ++o) {
        const Object &object = file.objects[o];
        if (bases[o] % kPage)
            Fail("load: object " + std::to_string(o + 1) + " address is not page aligned");
        std::vector<uint8_t> memory((uint64_t(object.size) + kPage - 1) / kPage * kPage, 0);
        for (uint32_t p = 0; p < object.pageCount; ++p) {
            const auto &page = file.pages[file.pageMap[object.firstPage + p - 1] - 1];
            std::copy(page.begin(), page.end(), memory.begin() + long(p) * kPage);
        }
        image.memory.push_back(std::move(memory));
    }
    // Each record writes the bytes of its field that lie in its own page,
    // as a loader that fixes up one page at a time does.
    for (const Fixup &x : file.fixups) {
        // Finds the object owning the record's page entry. For a File from Parse, such an object
        // always exists.
        size_t object = 0;
        while (!(x.page >= file.objects[object].firstPage &&
                 x.page < file.objects[object].firstPage + file.objects[object].pageCount))
            ++object;
        const uint32_t pageOffset = (x.page - file.objects[object].firstPage) * kPage;
        // The base of the target object plus the target offset, computed modulo 2^32.
        const uint32_t value = bases[x.object - 1] + x.target;
        // Writes the value little-endian, only at bytes inside this page. With source -2, only i =
        // 2 and 3 land, at page bytes 0 and 1. The other half comes from the earlier page's
        // record.
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t inPage = x.source + i;
            if (inPage >= 0 && inPage < int32_t(kPage))
                image.memory[object][pageOffset + uint32_t(inPage)] = uint8_t(value >> (8 * i));
        }
    }
    return image;
}

// Returns the first entry with the ordinal, as the base of its object plus its offset. Fail throws
// if no entry has it.
uint32_t EntryAddress(const File &file, const Image &image, uint16_t ordinal) {
    for (const Entry &e : file.entries)
        if (e.ordinal == ordinal)
            return image.base[e.object - 1] + e.offset;
    Fail("entry table: no ordinal " + std::to_string(ordinal));
}

}  // namespace lefile
