// The identity exports' text work on arbitrary bytes: port table, address
// preference and broadcast form, short strings, hardware-address text and
// the disk serial number taken from identify data and from the Windows 9x
// driver's report.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "identity/adapter_text.h"
#include "identity/addresses.h"
#include "identity/disk_serial.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace qm;
using namespace qm::fuzz;

constexpr std::array<int, 7> kPorts = {48361, 48362, 48265, 48266, 48367, 48368, 48369};

// Every index outside 0 to 6, negative ones included, must give port 0.
void CheckPort(int index) {
    const int port = SuitePort(index);
    if (index >= 0 && index < 7) FUZZ_CHECK(port == kPorts[index]);
    else FUZZ_CHECK(port == 0);
}

// Keeps empty parts, so "a\n\nb" gives "a", "", "b" and "a\n" gives "a", "". Empty text gives no
// parts at all, which drives the empty case of CheckPreferred.
std::vector<std::string> SplitAt(std::string_view text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string_view::npos; start = end + 1)
        parts.emplace_back(text.substr(start, end - start));
    parts.emplace_back(text.substr(start));
    return parts;
}

// PreferredAddress must pick the first address starting with "192.168." or "10.", and otherwise
// the first address.
void CheckPreferred(const std::vector<std::string>& addresses) {
    const std::string chosen = PreferredAddress(addresses);
    if (addresses.empty()) {
        FUZZ_CHECK(chosen.empty());
        return;
    }
    auto isLocal = [](const std::string& a) { return a.rfind("192.168.", 0) == 0 || a.rfind("10.", 0) == 0; };
    const auto first = std::find_if(addresses.begin(), addresses.end(), isLocal);
    FUZZ_CHECK(chosen == (first != addresses.end() ? *first : addresses.front()));
}

void CheckBroadcast(std::string_view address, bool twoOctets) {
    const std::string result = BroadcastAddress(address, twoOctets);
    const std::string_view suffix = twoOctets ? "255.255" : "255";
    std::size_t cut = address.rfind('.');
    // A last dot at position 0 has no dot before it; searching from cut - 1 would wrap around.
    if (twoOctets && cut != std::string_view::npos) cut = cut == 0 ? std::string_view::npos : address.rfind('.', cut - 1);
    const std::string_view kept = cut == std::string_view::npos ? std::string_view() : address.substr(0, cut + 1);
    FUZZ_CHECK(result.size() == kept.size() + suffix.size());
    FUZZ_CHECK(std::string_view(result).substr(0, kept.size()) == kept);
    FUZZ_CHECK(std::string_view(result).substr(kept.size()) == suffix);
}

// A 300-byte text must give the byte 255, then its first 255 bytes.
void CheckShortString(std::string_view text) {
    const std::string bytes = ShortString(text);
    const std::size_t length = std::min<std::size_t>(text.size(), 255);
    FUZZ_CHECK(bytes.size() == length + 1);
    FUZZ_CHECK(static_cast<unsigned char>(bytes[0]) == length);
    FUZZ_CHECK(std::string_view(bytes).substr(1) == text.substr(0, length));
}

// Only uppercase hex digits are accepted, so lowercase output fails the check at 637.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads no byte past the record's eight, whatever length claims.
void CheckHardwareAddress(const uint8_t* data, size_t size) {
    // The first byte is the claimed length; up to kMaxHardwareAddress following bytes form the
    // record, zero-filled when the input is short.
    if (size < 1) return;
    const uint32_t claimed = data[0];
    std::array<uint8_t, kMaxHardwareAddress> record{};
    std::memcpy(record.data(), data + 1, std::min<size_t>(size - 1, record.size()));
    const std::string text = HardwareAddressText(record.data(), claimed);
    const uint32_t shown = std::min<uint32_t>(claimed, kMaxHardwareAddress);
    // A claim of 6 gives "AA-BB-CC-DD-EE-FF", 17 = 3 * 6 - 1 characters; a claim of 0 gives empty
    // text, and larger claims are clamped to the record.
    FUZZ_CHECK(text.size() == (shown ? 3 * shown - 1 : 0));
    for (uint32_t i = 0; i < shown; ++i) {
        if (i) FUZZ_CHECK(text[3 * i - 1] == '-');
        const int high = HexValue(text[3 * i]), low = HexValue(text[3 * i + 1]);
        FUZZ_CHECK(high >= 0 && low >= 0);
        FUZZ_CHECK((high << 4 | low) == record[i]);
    }
}

// The 20 serial characters straight from words 10 to 19, high byte first.
std::string SwappedSerial(IdentifyData identify) {
    // Bytes 20 to 39, with each pair swapped: the bytes 'B', 'A' give "AB".
    std::string text;
    for (std::size_t i = 0; i < 20; i += 2) {
        text += static_cast<char>(identify[20 + i + 1]);
        text += static_cast<char>(identify[20 + i]);
    }
    return text;
}

void CheckSerials(IdentifyData identify) {
    const std::string all = SwappedSerial(identify);
    const std::string upToZero = all.substr(0, all.find('\0'));
    FUZZ_CHECK(SmartSerial(identify) == upToZero);

    const std::string reported = ReportedSerial(identify);
    // Trailing spaces are dropped but one character is always kept, then the text is cut at its
    // first zero. The reported serial is therefore a prefix of SmartSerial's.
    std::string trimmed = all;
    while (trimmed.size() > 1 && trimmed.back() == ' ') trimmed.pop_back();
    FUZZ_CHECK(reported == trimmed.substr(0, trimmed.find('\0')));
    FUZZ_CHECK(reported.size() <= upToZero.size());
    FUZZ_CHECK(upToZero.substr(0, reported.size()) == reported);
}

void CheckReport(IdentifyReport report) {
    const int device = ReportedDevice(report);
    FUZZ_CHECK(device >= -1 && device < kReportDevices);
    // Each device before the chosen one has a zero in byte 4 + d or in byte d / 2; with none
    // chosen, every device does. The first device with both bytes nonzero is the one picked.
    for (int d = 0; d < (device < 0 ? kReportDevices : device); ++d)
        FUZZ_CHECK(report[4 + d] == 0 || report[d / 2] == 0);
    if (device < 0) return;
    FUZZ_CHECK(report[4 + device] != 0 && report[device / 2] != 0);
    const IdentifyData identify = ReportedIdentify(report, device);
    // Pointer equality shows the identify data points into the report itself, 12 + kIdentifySize *
    // device bytes in.
    FUZZ_CHECK(identify.data() == report.data() + 12 + kIdentifySize * device);
    CheckSerials(identify);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = AsText(data, size);

    int index = 0;
    // The first sizeof index bytes become the index in host byte order; shorter inputs leave the
    // upper bytes zero.
    std::memcpy(&index, data, std::min<size_t>(size, sizeof index));
    CheckPort(index);

    CheckPreferred(SplitAt(text, '\n'));
    CheckBroadcast(text, false);
    CheckBroadcast(text, true);
    CheckShortString(text);
    CheckHardwareAddress(data, size);

    // The input as identify data and as the driver's report, zero-filled.
    std::vector<uint8_t> report(kIdentifyReportSize, 0);
    // The input is copied into a zero-filled buffer of the report's size, so both views below stay
    // within it whatever the input's length.
    std::memcpy(report.data(), data, std::min(size, report.size()));
    CheckSerials(IdentifyData(report.data(), kIdentifySize));
    CheckReport(IdentifyReport(report.data(), kIdentifyReportSize));
    return 0;
}
