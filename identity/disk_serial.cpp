#include "identity/disk_serial.h"

namespace qm {

namespace {

constexpr std::size_t kSerialOffset = 20;  // word 10
constexpr std::size_t kSerialLength = 20;
constexpr std::size_t kChannelFlags = 0;
constexpr std::size_t kDeviceFlags = 4;
constexpr std::size_t kIdentifyBlocks = 12;

// The 20 characters in reading order: each word's high byte, then its low.
std::string SerialCharacters(IdentifyData identify) {
    std::string text(kSerialLength, '\0');
    for (std::size_t i = 0; i < kSerialLength; i += 2) {
        text[i] = static_cast<char>(identify[kSerialOffset + i + 1]);
        text[i + 1] = static_cast<char>(identify[kSerialOffset + i]);
    }
    return text;
}

std::string UpToZero(std::string text) {
    std::size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
}

}  // namespace

std::array<std::uint8_t, kSmartRequestSize> SmartIdentifyRequest() {
    std::array<std::uint8_t, kSmartRequestSize> request{};
    request[0] = kIdentifySize & 0xFF;  // cBufferSize, little-endian
    request[1] = kIdentifySize >> 8;
    // irDriveRegs from byte 4: features, sector count, sector number,
    // cylinder low, cylinder high, drive/head, command, reserved.
    request[5] = 1;
    request[6] = 1;
    request[9] = 0xA0;
    request[10] = 0xEC;
    // bDriveNumber (byte 12) and the reserved bytes after it stay zero.
    return request;
}

std::string SmartSerial(IdentifyData identify) { return UpToZero(SerialCharacters(identify)); }

std::string ReportedSerial(IdentifyData identify) {
    std::string text = SerialCharacters(identify);
    while (text.size() > 1 && text.back() == ' ') text.pop_back();
    return UpToZero(std::move(text));
}

int ReportedDevice(IdentifyReport report) {
    for (int device = 0; device < kReportDevices; ++device)
        if (report[kDeviceFlags + device] != 0 && report[kChannelFlags + device / 2] != 0) return device;
    return -1;
}

IdentifyData ReportedIdentify(IdentifyReport report, int device) {
    return IdentifyData(report.data() + kIdentifyBlocks + kIdentifySize * device, kIdentifySize);
}

}  // namespace qm
