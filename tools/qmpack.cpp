// qmpack: writes scrambled container files and reads them back.
//
//   qmpack create OUT.dat [-s SECTION] ENTRY...
//       -s SECTION    section of the entries that follow (default "Main")
//       -f NAME=FILE  raw entry: the file's bytes (a script for "Scripts")
//       -t NAME=TEXT  string entry: the text and one zero byte
//       -b NAME=0|1   value entry: one byte
//   qmpack list FILE.dat                 section, entry and size of each record
//   qmpack show FILE.dat SECTION ENTRY   the entry's payload bytes on stdout
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "build_config.h"
#include "protect/DataFile.h"
#include "protect/container_format.h"

namespace {

using namespace qm;

struct Entry {
    std::string section;
    std::string name;
    std::string payload;
};

int Usage() {
    std::cerr << "usage: qmpack create OUT.dat [-s SECTION] {-f NAME=FILE | -t NAME=TEXT | -b NAME=0|1}...\n"
                 "       qmpack list FILE.dat\n"
                 "       qmpack show FILE.dat SECTION ENTRY\n";
    return 2;
}

// Reports a failure that is the input's fault, not the command line's.
int Fail(const std::string& message) {
    std::cerr << "qmpack: " << message << "\n";
    return 1;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int Create(const std::vector<std::string>& args) {
    if (args.size() < 2) return Usage();
    const std::string& out = args[0];
    std::string section = "Main";
    std::vector<Entry> entries;
    for (size_t i = 1; i < args.size(); i += 2) {
        const std::string& option = args[i];
        if (i + 1 >= args.size()) return Usage();
        const std::string& value = args[i + 1];
        if (option == "-s") {
            section = value;
            continue;
        }
        size_t equals = value.find('=');
        if (equals == std::string::npos) return Usage();
        Entry entry{section, value.substr(0, equals), {}};
        std::string rest = value.substr(equals + 1);
        if (option == "-f") {
            if (!ReadWholeFile(rest, entry.payload)) return Fail("cannot read \"" + rest + "\"");
        } else if (option == "-t") {
            entry.payload = rest + '\0';
        } else if (option == "-b") {
            if (rest != "0" && rest != "1") return Usage();
            entry.payload = std::string(1, static_cast<char>(rest[0] - '0'));
        } else {
            return Usage();
        }
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) return Usage();

    // Lay out every record before the output is touched: a refused name or
    // size leaves no half-written file behind.
    std::string image;
    for (Entry& entry : entries) {
        if (entry.payload.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            return Fail("entry \"" + entry.name + "\" is too large");
        const int32_t size = static_cast<int32_t>(entry.payload.size());
        container::RawHeader header;
        try {
            header = container::EncodeHeader(entry.section, entry.name, size);
        } catch (const std::invalid_argument& e) {
            return Fail(e.what());
        }
        container::ApplyKeystream(header.data(), static_cast<int32_t>(header.size()), QM_SCRAMBLE_KEY);
        auto* payload = reinterpret_cast<uint8_t*>(entry.payload.data());
        container::ApplyKeystream(payload, size, QM_SCRAMBLE_KEY);
        image.append(reinterpret_cast<const char*>(header.data()), header.size());
        image += entry.payload;
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    if (!file.write(image.data(), static_cast<std::streamsize>(image.size())) || !file.flush())
        return Fail("cannot write \"" + out + "\"");
    return 0;
}

int List(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage();
    std::string content;
    if (!ReadWholeFile(args[0], content)) return Fail("cannot read \"" + args[0] + "\"");
    size_t offset = 0;
    // A tail shorter than a header is no record: the list just ends.
    while (content.size() - offset >= container::kHeaderSize) {
        container::RawHeader raw;
        std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(offset), raw.size(), raw.begin());
        container::ApplyKeystream(raw.data(), static_cast<int32_t>(raw.size()), QM_SCRAMBLE_KEY);
        container::RecordHeader header = container::DecodeHeader(raw);
        if (header.tag != container::kRecordTag)
            return Fail("record at offset " + std::to_string(offset) + " has tag " + std::to_string(header.tag) +
                        ", not 274");
        if (header.payloadSize < 0)
            return Fail("record at offset " + std::to_string(offset) + " has a negative payload size");
        std::cout << header.section << '\t' << header.entry << '\t' << header.payloadSize << '\n';
        offset += container::kHeaderSize;
        if (content.size() - offset < static_cast<size_t>(header.payloadSize))
            return Fail("payload of record at offset " + std::to_string(offset - container::kHeaderSize) +
                        " is cut short");
        offset += static_cast<size_t>(header.payloadSize);
    }
    return 0;
}

int Show(const std::vector<std::string>& args) {
    if (args.size() != 3) return Usage();
    const std::string& path = args[0];
    // The reader would create a missing file; a tool that only reads must not.
    if (!std::ifstream(path, std::ios::binary)) return Fail("cannot read \"" + path + "\"");
    std::vector<uint8_t> payload;
    try {
        TDataFile reader(path);
        if (reader.ReadStream(args[1], args[2], payload) < 0)
            return Fail("no entry \"" + args[2] + "\" in section \"" + args[1] + "\" of \"" + path + "\"");
    } catch (const std::exception& e) {
        return Fail(path + ": " + e.what());
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::fwrite(payload.data(), 1, payload.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "create") return Create(args);
    if (command == "list") return List(args);
    if (command == "show") return Show(args);
    return Usage();
}
