#include "le_file.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace lefile {
namespace {

constexpr uint32_t PAGE = 4096;
constexpr uint32_t HEADER_SIZE = 0xC4;
constexpr uint32_t MAX_OBJECT_SIZE = 16u << 20;
constexpr uint32_t MODULE_TYPE_MASK = 0x38000;  // all set: Windows VxD
constexpr uint32_t OBJECT_FLAGS_KNOWN = 0x0001 | 0x0002 | 0x0004 | 0x0010 | 0x0020 | 0x0040 | 0x2000;

std::string hex(uint64_t v) {
    char s[24];
    std::snprintf(s, sizeof s, "0x%llX", static_cast<unsigned long long>(v));
    return s;
}

[[noreturn]] void fail(const std::string &message) { throw FormatError(message); }

// A window onto the file: [begin, end) in file offsets. Every read is
// checked against the window, so a table cannot run into its neighbours
// or past the end of the file.
class Window {
public:
    Window(const std::vector<uint8_t> &bytes, uint64_t begin, uint64_t end, std::string what)
        : bytes_(bytes), at_(begin), end_(end), what_(std::move(what)) {
        if (end > bytes.size())
            fail("truncated: the " + what_ + " (" + hex(begin) + " to " + hex(end) +
                 ") ends past the end of the file (" + hex(bytes.size()) + " bytes)");
        if (begin > end)
            fail("the " + what_ + " has a negative size");
    }
    uint64_t at() const { return at_; }
    uint64_t left() const { return end_ - at_; }
    uint8_t u8() { need(1); return bytes_[at_++]; }
    uint16_t u16() { need(2); uint16_t v = uint16_t(bytes_[at_] | bytes_[at_ + 1] << 8); at_ += 2; return v; }
    uint32_t u32() { uint32_t lo = u16(); return lo | uint32_t(u16()) << 16; }
    std::string text(size_t n) {
        need(n);
        std::string s(bytes_.begin() + long(at_), bytes_.begin() + long(at_ + n));
        at_ += n;
        return s;
    }

private:
    void need(uint64_t n) const {
        if (n > end_ - at_)
            fail("truncated: the " + what_ + " ends in the middle of an item at " + hex(at_));
    }
    const std::vector<uint8_t> &bytes_;
    uint64_t at_, end_;
    std::string what_;
};

Header read_header(const std::vector<uint8_t> &bytes) {
    if (bytes.size() < 0x40)
        fail("truncated: no room for the MZ header");
    if (bytes[0] != 'M' || bytes[1] != 'Z')
        fail("MZ header: signature is not 'MZ'");
    Window mz(bytes, 0x3C, 0x40, "MZ header");
    Header h;
    h.at = mz.u32();
    if (h.at < 0x40 || h.at % 4 != 0)
        fail("MZ header: e_lfanew " + hex(h.at) + " does not point past the MZ header to an aligned LE header");
    Window le(bytes, h.at, uint64_t(h.at) + HEADER_SIZE, "LE header");
    const std::string signature = le.text(2);
    if (signature != "LE")
        fail("LE header: signature is '" + signature + "', not 'LE'");
    if (le.u8() != 0 || le.u8() != 0)
        fail("LE header: byte or word order is not little-endian");
    if (le.u32() != 0)
        fail("LE header: format level is not 0");
    h.cpu = le.u16();
    h.os = le.u16();
    le.u32();  // module version
    h.module_flags = le.u32();
    h.pages = le.u32();
    const uint32_t start_object = le.u32(), eip = le.u32(), stack_object = le.u32(), esp = le.u32();
    h.page_size = le.u32();
    h.last_page_size = le.u32();
    h.fixup_size = le.u32();
    le.u32();  // fixup checksum
    h.loader_size = le.u32();
    le.u32();  // loader checksum
    h.object_table = le.u32();
    h.object_count = le.u32();
    h.page_table = le.u32();
    const uint32_t iterated_pages = le.u32();
    h.resource_table = le.u32();
    const uint32_t resources = le.u32();
    h.resident_names = le.u32();
    h.entry_table = le.u32();
    le.u32();  // module directives table
    const uint32_t directives = le.u32();
    h.fixup_pages = le.u32();
    h.fixup_records = le.u32();
    h.import_modules = le.u32();
    h.import_module_count = le.u32();
    h.import_procs = le.u32();
    le.u32();  // per-page checksums
    h.data_pages = le.u32();
    h.preload_pages = le.u32();
    h.nonresident_names = le.u32();
    h.nonresident_size = le.u32();
    le.text(0xC0 - 0x90);  // nonresident checksum .. Windows resources
    h.device_id = le.u16();
    h.ddk_version = le.u16();

    if (h.cpu < 2 || h.cpu > 4)
        fail("LE header: CPU type " + std::to_string(h.cpu) + " is not an 80386 or later");
    if (h.os != 4)
        fail("LE header: OS type " + std::to_string(h.os) + " is not Windows 386 (4)");
    if ((h.module_flags & MODULE_TYPE_MASK) != MODULE_TYPE_MASK)
        fail("LE header: module flags " + hex(h.module_flags) + " do not mark a virtual device driver");
    if (start_object || eip || stack_object || esp)
        fail("LE header: a VxD has no start or stack object");
    if (h.page_size != PAGE)
        fail("LE header: page size " + hex(h.page_size) + " is not 4096");
    if (h.pages == 0 || h.last_page_size == 0 || h.last_page_size > PAGE)
        fail("LE header: " + std::to_string(h.pages) + " pages with a last page of " +
             std::to_string(h.last_page_size) + " bytes");
    if (iterated_pages || resources || directives)
        fail("LE header: iterated pages, resources or module directives in a VxD");
    if (h.import_module_count)
        fail("LE header: the module imports from other modules");
    return h;
}

// The loader section and the fixup section must lie after the header,
// inside the file, in their declared sizes.
void check_sections(const Header &h, size_t file_size) {
    const uint64_t loader_begin = uint64_t(h.at) + h.object_table, loader_end = loader_begin + h.loader_size;
    if (h.object_table < HEADER_SIZE)
        fail("LE header: the object table overlaps the header");
    if (loader_end > file_size)
        fail("truncated: the loader section (" + hex(loader_begin) + " to " + hex(loader_end) +
             ") ends past the end of the file (" + hex(file_size) + " bytes)");
    auto inside_loader = [&](uint32_t offset, const char *what) {
        if (offset < h.object_table || offset >= h.object_table + uint64_t(h.loader_size))
            fail(std::string("LE header: the ") + what + " lies outside the loader section");
    };
    inside_loader(h.page_table, "object page table");
    inside_loader(h.resident_names, "resident-name table");
    inside_loader(h.entry_table, "entry table");
    const uint64_t fixup_begin = h.fixup_pages, fixup_end = fixup_begin + h.fixup_size;
    if (fixup_begin < uint64_t(h.object_table) + h.loader_size)
        fail("LE header: the fixup section overlaps the loader section");
    if (h.fixup_records < h.fixup_pages + (uint64_t(h.pages) + 1) * 4 || h.fixup_records > fixup_end ||
        h.import_modules < h.fixup_records || h.import_modules > fixup_end || h.import_procs > fixup_end)
        fail("LE header: the fixup page table, fixup record table and import tables are out of order");
    if (uint64_t(h.at) + fixup_end > file_size)
        fail("truncated: the fixup section ends past the end of the file (" + hex(file_size) + " bytes)");
    if (h.data_pages < uint64_t(h.at) + fixup_end)
        fail("LE header: the pages begin inside the fixup section");
}

void read_objects(const std::vector<uint8_t> &bytes, File &f) {
    const Header &h = f.header;
    if (h.object_count == 0 || h.object_count > 64)
        fail("object table: " + std::to_string(h.object_count) + " objects");
    Window w(bytes, uint64_t(h.at) + h.object_table, uint64_t(h.at) + h.object_table + uint64_t(h.object_count) * 24,
             "object table");
    std::vector<int> owner(h.pages + 1, 0);
    for (uint32_t i = 1; i <= h.object_count; ++i) {
        Object o;
        o.size = w.u32();
        o.base = w.u32();
        o.flags = w.u32();
        o.first_page = w.u32();
        o.page_count = w.u32();
        w.u32();
        const std::string name = "object table: object " + std::to_string(i);
        if (o.flags & ~OBJECT_FLAGS_KNOWN)
            fail(name + ": flags " + hex(o.flags) + " hold bits that a VxD object does not use");
        if (!(o.flags & 0x0001) || !(o.flags & 0x2000))
            fail(name + ": flags " + hex(o.flags) + " are not those of a readable 32-bit object");
        if (o.size > MAX_OBJECT_SIZE)
            fail(name + ": " + std::to_string(o.size) + " bytes, more than a VxD object takes");
        if (o.base % PAGE)
            fail(name + ": relocation base " + hex(o.base) + " is not page aligned");
        if (uint64_t(o.page_count) * PAGE > (uint64_t(o.size) + PAGE - 1) / PAGE * PAGE)
            fail(name + ": " + std::to_string(o.page_count) + " pages for " + std::to_string(o.size) + " bytes");
        if (o.page_count && (o.first_page < 1 || uint64_t(o.first_page) + o.page_count - 1 > h.pages))
            fail(name + ": its pages (" + std::to_string(o.first_page) + " and on) are not in the page table");
        for (uint32_t p = 0; p < o.page_count; ++p)
            if (owner[o.first_page + p]++)
                fail(name + ": page table entry " + std::to_string(o.first_page + p) + " belongs to two objects");
        f.objects.push_back(o);
    }
    for (uint32_t p = 1; p <= h.pages; ++p)
        if (!owner[p])
            fail("object table: page table entry " + std::to_string(p) + " belongs to no object");
}

void read_page_map(const std::vector<uint8_t> &bytes, File &f) {
    const Header &h = f.header;
    Window w(bytes, uint64_t(h.at) + h.page_table, uint64_t(h.at) + h.page_table + uint64_t(h.pages) * 4,
             "object page table");
    std::set<uint32_t> seen;
    for (uint32_t i = 1; i <= h.pages; ++i) {
        const uint32_t high = w.u8(), middle = w.u8(), low = w.u8();
        const uint8_t flags = w.u8();
        const uint32_t page = high << 16 | middle << 8 | low;
        const std::string name = "object page table: entry " + std::to_string(i);
        if (flags != 0)
            fail(name + ": page flags " + hex(flags) + " are not a legal physical page");
        if (page < 1 || page > h.pages)
            fail(name + ": page number " + std::to_string(page) + " is not one of the file's " +
                 std::to_string(h.pages) + " pages");
        if (!seen.insert(page).second)
            fail(name + ": page " + std::to_string(page) + " is mapped twice");
        f.page_map.push_back(page);
    }
    const uint64_t end = uint64_t(h.data_pages) + uint64_t(h.pages - 1) * PAGE + h.last_page_size;
    if (end > bytes.size())
        fail("truncated: the pages (" + hex(h.data_pages) + " to " + hex(end) + ") end past the end of the file (" +
             hex(bytes.size()) + " bytes)");
    for (uint32_t p = 0; p < h.pages; ++p) {
        const uint64_t at = uint64_t(h.data_pages) + uint64_t(p) * PAGE;
        const uint32_t n = p + 1 == h.pages ? h.last_page_size : PAGE;
        f.pages.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + n));
    }
}

std::vector<Name> read_names(Window w, const std::string &table) {
    std::vector<Name> names;
    for (;;) {
        const uint8_t length = w.u8();
        if (length == 0)
            break;
        if (length > 127)
            fail(table + ": name length " + std::to_string(length) + " is too long");
        Name n;
        n.text = w.text(length);
        n.ordinal = w.u16();
        names.push_back(n);
    }
    if (names.empty() || names[0].ordinal != 0)
        fail(table + ": the first name is not the module's (ordinal 0)");
    return names;
}

void read_entries(const std::vector<uint8_t> &bytes, File &f) {
    const Header &h = f.header;
    Window w(bytes, uint64_t(h.at) + h.entry_table, uint64_t(h.at) + h.object_table + h.loader_size, "entry table");
    uint32_t ordinal = 1;
    for (;;) {
        const uint8_t count = w.u8();
        if (count == 0)
            break;
        const uint8_t type = w.u8();
        if (type == 0) {
            ordinal += count;
            continue;
        }
        if (type != 3)
            fail("entry table: bundle type " + std::to_string(type) + " at ordinal " + std::to_string(ordinal) +
                 " is not a 32-bit entry bundle");
        const uint16_t object = w.u16();
        if (object < 1 || object > f.objects.size())
            fail("entry table: bundle at ordinal " + std::to_string(ordinal) + " names object " +
                 std::to_string(object));
        for (uint8_t i = 0; i < count; ++i, ++ordinal) {
            Entry e;
            e.ordinal = uint16_t(ordinal);
            e.object = object;
            e.flags = w.u8();
            e.offset = w.u32();
            if (e.offset >= f.objects[object - 1].size)
                fail("entry table: ordinal " + std::to_string(ordinal) + " at " + hex(e.offset) +
                     " lies outside object " + std::to_string(object));
            f.entries.push_back(e);
        }
    }
}

void read_fixups(const std::vector<uint8_t> &bytes, File &f) {
    const Header &h = f.header;
    const uint64_t records_at = uint64_t(h.at) + h.fixup_records;
    const uint32_t records_size = h.import_modules - h.fixup_records;
    Window table(bytes, uint64_t(h.at) + h.fixup_pages, records_at, "fixup page table");
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i <= h.pages; ++i)
        offsets.push_back(table.u32());
    if (offsets.front() != 0 || offsets.back() != records_size)
        fail("fixup page table: it spans " + hex(offsets.back() - offsets.front()) +
             " bytes of records, the fixup record table holds " + hex(records_size));
    for (uint32_t i = 0; i < h.pages; ++i)
        if (offsets[i + 1] < offsets[i])
            fail("fixup page table: entry " + std::to_string(i + 2) + " runs backwards");

    // The object and offset in it of each page table entry.
    std::vector<std::pair<uint32_t, uint32_t>> place(h.pages + 1);
    for (uint32_t o = 0; o < f.objects.size(); ++o)
        for (uint32_t p = 0; p < f.objects[o].page_count; ++p)
            place[f.objects[o].first_page + p] = {o, p * PAGE};

    for (uint32_t page = 1; page <= h.pages; ++page) {
        Window w(bytes, records_at + offsets[page - 1], records_at + offsets[page], "fixup record table");
        const auto [object, page_offset] = place[page];
        const uint32_t object_size = f.objects[object].size;
        for (int n = 1; w.left() > 0; ++n) {
            const std::string name = "fixup record " + std::to_string(n) + " of page " + std::to_string(page);
            const uint8_t source_type = w.u8(), flags = w.u8();
            if (source_type != 0x07)
                fail(name + ": source type " + hex(source_type) + " is not a 32-bit offset");
            if (flags & ~0x50)
                fail(name + ": target flags " + hex(flags) + " are not an internal reference");
            Fixup x;
            x.page = page;
            x.source = int16_t(w.u16());
            x.object = (flags & 0x40) ? w.u16() : w.u8();
            x.target = (flags & 0x10) ? w.u32() : w.u16();
            if (x.source < -3 || x.source >= int32_t(PAGE))
                fail(name + ": source offset " + std::to_string(x.source) + " lies outside its page");
            const int64_t field = int64_t(page_offset) + x.source;
            if (field < 0 || field + 4 > object_size)
                fail(name + ": the field at " + std::to_string(field) + " lies outside object " +
                     std::to_string(object + 1));
            if (x.object < 1 || x.object > f.objects.size())
                fail(name + ": target object " + std::to_string(x.object) + " does not exist");
            if (x.target > f.objects[x.object - 1].size)
                fail(name + ": target " + hex(x.target) + " lies outside object " + std::to_string(x.object));
            f.fixups.push_back(x);
        }
    }
    // A field that crosses a page boundary is listed in both pages.
    std::map<std::pair<uint32_t, int64_t>, int> halves;
    for (const Fixup &x : f.fixups)
        if (x.source < 0 || x.source > int32_t(PAGE) - 4) {
            const auto [object, page_offset] = place[x.page];
            const int64_t field = int64_t(page_offset) + x.source;
            halves[{object, field}] += x.source < 0 ? 2 : 1;
        }
    for (const auto &[where, seen] : halves)
        if (seen != 3)
            fail("fixup record table: the field at " + std::to_string(where.second) + " of object " +
                 std::to_string(where.first + 1) + " crosses a page boundary but is listed in one page only");
}

}  // namespace

File parse(const std::vector<uint8_t> &bytes) {
    File f;
    f.header = read_header(bytes);
    const Header &h = f.header;
    check_sections(h, bytes.size());
    read_objects(bytes, f);
    read_page_map(bytes, f);
    f.resident_names = read_names(Window(bytes, uint64_t(h.at) + h.resident_names,
                                         uint64_t(h.at) + h.object_table + h.loader_size, "resident-name table"),
                                  "resident-name table");
    read_entries(bytes, f);
    read_fixups(bytes, f);
    f.nonresident_names = read_names(Window(bytes, h.nonresident_names,
                                            uint64_t(h.nonresident_names) + h.nonresident_size, "nonresident-name table"),
                                     "nonresident-name table");
    for (const Name &n : f.resident_names) {
        if (n.ordinal == 0)
            continue;
        if (std::none_of(f.entries.begin(), f.entries.end(), [&](const Entry &e) { return e.ordinal == n.ordinal; }))
            fail("resident-name table: '" + n.text + "' names ordinal " + std::to_string(n.ordinal) +
                 ", which the entry table does not hold");
    }
    return f;
}

Image load(const File &file, const std::vector<uint32_t> &bases) {
    if (bases.size() != file.objects.size())
        fail("load: one address per object is needed");
    Image image;
    image.base = bases;
    for (size_t o = 0; o < file.objects.size(); ++o) {
        const Object &object = file.objects[o];
        if (bases[o] % PAGE)
            fail("load: object " + std::to_string(o + 1) + " address is not page aligned");
        std::vector<uint8_t> memory((uint64_t(object.size) + PAGE - 1) / PAGE * PAGE, 0);
        for (uint32_t p = 0; p < object.page_count; ++p) {
            const auto &page = file.pages[file.page_map[object.first_page + p - 1] - 1];
            std::copy(page.begin(), page.end(), memory.begin() + long(p) * PAGE);
        }
        image.memory.push_back(std::move(memory));
    }
    // Each record writes the bytes of its field that lie in its own page,
    // as a loader that fixes up one page at a time does.
    for (const Fixup &x : file.fixups) {
        size_t object = 0;
        while (!(x.page >= file.objects[object].first_page &&
                 x.page < file.objects[object].first_page + file.objects[object].page_count))
            ++object;
        const uint32_t page_offset = (x.page - file.objects[object].first_page) * PAGE;
        const uint32_t value = bases[x.object - 1] + x.target;
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t in_page = x.source + i;
            if (in_page >= 0 && in_page < int32_t(PAGE))
                image.memory[object][page_offset + uint32_t(in_page)] = uint8_t(value >> (8 * i));
        }
    }
    return image;
}

uint32_t entry_address(const File &file, const Image &image, uint16_t ordinal) {
    for (const Entry &e : file.entries)
        if (e.ordinal == ordinal)
            return image.base[e.object - 1] + e.offset;
    fail("entry table: no ordinal " + std::to_string(ordinal));
}

}  // namespace lefile
