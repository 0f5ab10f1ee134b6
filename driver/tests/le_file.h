// The harness's own reader of Linear Executable VxD files, written apart
// from the linker: it checks the signatures and every table as the Windows
// 9x loader needs them, and loads the objects at chosen addresses with the
// fixups applied. Every refusal is a FormatError whose message names the
// table and what is wrong with it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lefile {

struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Header {
    uint32_t at = 0;  // file offset of the LE header (e_lfanew)
    uint16_t cpu = 0, os = 0;
    uint32_t moduleFlags = 0, pages = 0, pageSize = 0, lastPageSize = 0;
    uint32_t fixupSize = 0, loaderSize = 0;
    // Offsets from the LE header:
    uint32_t objectTable = 0, objectCount = 0, pageTable = 0, resourceTable = 0,
             residentNames = 0, entryTable = 0, fixupPages = 0, fixupRecords = 0,
             importModules = 0, importModuleCount = 0, importProcs = 0;
    // Offsets from the start of the file:
    uint32_t dataPages = 0, nonresidentNames = 0, nonresidentSize = 0;
    uint32_t preloadPages = 0;
    uint16_t deviceId = 0, ddkVersion = 0;
};

struct Object {
    uint32_t size = 0, base = 0, flags = 0, firstPage = 0, pageCount = 0;
};

struct Name {
    std::string text;
    uint16_t ordinal = 0;
    bool operator==(const Name &) const = default;
};

struct Entry {
    uint16_t ordinal = 0, object = 0;
    uint8_t flags = 0;
    uint32_t offset = 0;
    bool operator==(const Entry &) const = default;
};

// One internal 32-bit offset fixup record as listed for a page.
struct Fixup {
    uint32_t page = 0;  // 1-based, in file order
    int32_t source = 0; // offset in the page, negative for a field begun on the page before
    uint16_t object = 0;
    uint32_t target = 0;
    bool operator==(const Fixup &) const = default;
};

struct File {
    Header header;
    std::vector<Object> objects;
    std::vector<uint32_t> pageMap;  // page number of each object page table entry
    std::vector<Name> residentNames, nonresidentNames;
    std::vector<Entry> entries;
    std::vector<Fixup> fixups;
    std::vector<std::vector<uint8_t>> pages;  // page contents, the last one short
};

File Parse(const std::vector<uint8_t> &bytes);

// The objects in memory at the given addresses (one per object, page
// aligned), fixups applied; bytes past an object's pages are zero.
struct Image {
    std::vector<uint32_t> base;
    std::vector<std::vector<uint8_t>> memory;  // each a whole number of pages
};
Image Load(const File &file, const std::vector<uint32_t> &bases);

// The address of an exported ordinal in a loaded image.
uint32_t EntryAddress(const File &file, const Image &image, uint16_t ordinal);

}  // namespace lefile
