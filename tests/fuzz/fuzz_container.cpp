// The container reader on arbitrary files. The input is the unscrambled
// image of a container; it is scrambled record by record (the header, then
// the payload its size field announces) with the reader's key before it is
// written to a temporary file. Every file is the image of exactly one input,
// so nothing is out of reach, but the fuzzer mutates the plain fields.
//
// Every result is compared with a walk over the plain image; EInvalidFormat
// is allowed exactly where that walk meets a malformed record, and nothing
// else may be thrown.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.h"
#include "protect/DataFile.h"
#include "protect/container_format.h"
#include "base/text.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace qm;
using namespace qm::container;
using namespace qm::fuzz;

const std::string kKey = QM_SCRAMBLE_KEY;

int32_t Int32At(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

std::string NameAt(const uint8_t* field) {
    size_t n = 0;
    while (n < kNameSize && field[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(field), n);
}

// The keystream, written out here rather than taken from the reader: each
// block restarts it; position 0 is the byte 0, position p the key's byte
// (p - 1) modulo its length.
void Xor(uint8_t* block, size_t length) {
    for (size_t p = 1; p < length; ++p) block[p] ^= static_cast<uint8_t>(kKey[(p - 1) % kKey.size()]);
}

std::vector<uint8_t> Scramble(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    size_t pos = 0;
    while (pos < size) {
        const size_t header = std::min(kHeaderSize, size - pos);
        Xor(file.data() + pos, header);
        if (header < kHeaderSize) break;
        const int32_t tag = Int32At(data + pos);
        const int32_t payload = Int32At(data + pos + kSizeOffset);
        pos += kHeaderSize;
        // After a malformed header the rest is one block: the reader never
        // gets past it.
        const size_t length = (tag != kRecordTag || payload < 0) ? size - pos
                                                                  : std::min<size_t>(payload, size - pos);
        Xor(file.data() + pos, length);
        pos += length;
    }
    return file;
}

struct Found {
    size_t payloadStart;
    int32_t payloadSize;
    std::string section, entry;
};

// nullopt: missing; throws EInvalidFormat like the reader should.
std::optional<Found> ModelFind(const uint8_t* data, size_t size, std::string_view section, std::string_view entry) {
    uint64_t pos = 0;
    while (pos + kHeaderSize <= size) {
        const uint8_t* h = data + pos;
        const int32_t tag = Int32At(h);
        const int32_t payload = Int32At(h + kSizeOffset);
        if (tag != kRecordTag || payload < 0) throw EInvalidFormat();
        const std::string s = NameAt(h + kSectionOffset), e = NameAt(h + kEntryOffset);
        if (SameAsciiNoCase(s, section) && (entry == "$test" || SameAsciiNoCase(e, entry)))
            return Found{static_cast<size_t>(pos + kHeaderSize), payload, s, e};
        pos += kHeaderSize + static_cast<uint64_t>(payload);
    }
    return std::nullopt;
}

bool Complete(const Found& f, size_t size) { return size - f.payloadStart >= static_cast<size_t>(f.payloadSize); }

// Runs op with the model's answer. op throws EInvalidFormat exactly when
// the walk meets a malformed record first or, for a read of the whole
// payload, when the payload is cut short.
enum class Reads { Part, Whole };
template <typename Op>
void Expect(const uint8_t* data, size_t size, const std::string& section, const std::string& entry, Reads reads,
            Op op) {
    bool expectThrow = false;
    std::optional<Found> found;
    try {
        found = ModelFind(data, size, section, entry);
        expectThrow = reads == Reads::Whole && found && !Complete(*found, size);
    } catch (const EInvalidFormat&) {
        expectThrow = true;
    }
    bool threw = false;
    try {
        op(found);
    } catch (const EInvalidFormat&) {
        threw = true;
    }
    FUZZ_CHECK(threw == expectThrow);
}

class TempFile {
public:
    TempFile() {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/qm_fuzz_container_" + std::to_string(::getpid()) + ".dat";
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& Write(const std::vector<uint8_t>& bytes) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        FUZZ_CHECK(out.good());
        return path_;
    }

private:
    std::string path_;
};

void CheckReads(TDataFile& reader, const uint8_t* data, size_t size, const std::string& section,
                const std::string& entry) {
    auto payloadOf = [&](const Found& f, size_t wanted) {
        const size_t n = std::min({wanted, static_cast<size_t>(f.payloadSize), size - f.payloadStart});
        return std::vector<uint8_t>(data + f.payloadStart, data + f.payloadStart + n);
    };

    Expect(data, size, section, entry, Reads::Part, [&](const std::optional<Found>& f) {
        RecordHeader header;
        header.tag = -1;
        const bool hit = reader.FindEntry(section, entry, header);
        FUZZ_CHECK(hit == f.has_value());
        if (hit) {
            FUZZ_CHECK(header.tag == kRecordTag && header.payloadSize == f->payloadSize);
            FUZZ_CHECK(header.section == f->section && header.entry == f->entry);
        }
    });

    // ReadBuf: never past capacity (guard bytes), never more than the file
    // holds, the payload's own bytes.
    for (int32_t capacity : {-1, 0, 1, 7, 80, 4096}) {
        constexpr size_t kGuard = 32;
        const size_t room = static_cast<size_t>(std::max(capacity, 0));
        std::vector<uint8_t> buffer(room + kGuard, 0xA5);
        Expect(data, size, section, entry, Reads::Part, [&](const std::optional<Found>& f) {
            const int32_t got = reader.ReadBuf(section, entry, buffer.data(), capacity);
            for (size_t i = room; i < buffer.size(); ++i) FUZZ_CHECK(buffer[i] == 0xA5);
            if (!f) {
                FUZZ_CHECK(got == -1);
                FUZZ_CHECK(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xA5; }));
                return;
            }
            const std::vector<uint8_t> expected = payloadOf(*f, room);
            FUZZ_CHECK(got == static_cast<int32_t>(expected.size()));
            FUZZ_CHECK(std::equal(expected.begin(), expected.end(), buffer.begin()));
        });
    }

    Expect(data, size, section, entry, Reads::Whole, [&](const std::optional<Found>& f) {
        std::vector<uint8_t> stream{1, 2, 3};
        const int32_t got = reader.ReadStream(section, entry, stream);
        if (!f) {
            FUZZ_CHECK(got == -1 && stream == std::vector<uint8_t>({1, 2, 3}));
            return;
        }
        FUZZ_CHECK(got == f->payloadSize && stream == payloadOf(*f, SIZE_MAX));
    });

    Expect(data, size, section, entry, Reads::Whole, [&](const std::optional<Found>& f) {
        const std::string text = reader.ReadString(section, entry, "<default>");
        if (!f) {
            FUZZ_CHECK(text == "<default>");
            return;
        }
        const std::vector<uint8_t> payload = payloadOf(*f, SIZE_MAX);
        FUZZ_CHECK(text == std::string(payload.begin(), std::find(payload.begin(), payload.end(), uint8_t{0})));
    });

    Expect(data, size, section, entry, Reads::Part, [&](const std::optional<Found>& f) {
        const uint8_t value = reader.ReadBool(section, entry, 0x77);
        const std::vector<uint8_t> first = f ? payloadOf(*f, 1) : std::vector<uint8_t>();
        FUZZ_CHECK(value == (first.empty() ? 0x77 : first[0]));
    });

    Expect(data, size, section, entry, Reads::Whole, [&](const std::optional<Found>& f) {
        std::vector<std::string> lines{"stale"};
        reader.ReadLines(section, entry, lines);
        if (!f) {
            FUZZ_CHECK(lines.empty());
            return;
        }
        const std::vector<uint8_t> payload = payloadOf(*f, SIZE_MAX);
        FUZZ_CHECK(lines == SplitLines(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())));
    });
}

// Flips the case of ASCII letters.
std::string OtherCase(std::string name) {
    for (char& c : name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c ^= 0x20;
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TempFile temp;
    const std::string& path = temp.Write(Scramble(data, size));

    // Names the file is likely to hold: those of its first two records, in
    // both cases, beside fixed ones.
    std::vector<std::pair<std::string, std::string>> queries{{"Main", "Scripts"}, {"Main", "$test"}};
    for (size_t pos = 0, n = 0; n < 2 && pos + kHeaderSize <= size; ++n) {
        const std::string section = NameAt(data + pos + kSectionOffset), entry = NameAt(data + pos + kEntryOffset);
        queries.push_back({section, entry});
        queries.push_back({OtherCase(section), OtherCase(entry)});
        queries.push_back({section, "$test"});
        pos += kHeaderSize + static_cast<size_t>(std::max(Int32At(data + pos + kSizeOffset), 0));
    }

    try {
        TDataFile reader(path);
        for (const auto& [section, entry] : queries) CheckReads(reader, data, size, section, entry);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unexpected exception: %s\n", e.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "unexpected exception of unknown type\n");
        std::abort();
    }
    return 0;
}
