// The disk's serial number as its ATA identify data holds it, read either
// through the NT disk driver's SMART request or from the identify report of
// the Windows 9x driver. Words 10 to 19 of the identify data hold 20
// characters, the first of each pair in the word's high byte; the words
// themselves arrive little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qm {

constexpr std::size_t kIdentifySize = 512;

// SMART_RCV_DRIVE_DATA: a 32-byte SENDCMDINPARAMS in, a 528-byte
// SENDCMDOUTPARAMS out whose identify data starts at byte 16.
constexpr std::uint32_t kSmartReceiveDriveData = 0x7C088;
constexpr std::size_t kSmartRequestSize = 32;
constexpr std::size_t kSmartReplySize = 528;
constexpr std::size_t kSmartReplyDataOffset = 16;

// The Windows 9x driver's answer to its control code 1: four channel flags,
// eight device flags, then one identify block per device.
constexpr std::size_t kIdentifyReportSize = 4108;
constexpr int kReportDevices = 8;

using IdentifyData = std::span<const std::uint8_t, kIdentifySize>;
using IdentifyReport = std::span<const std::uint8_t, kIdentifyReportSize>;

// The IDENTIFY DEVICE request for drive 0 as SENDCMDINPARAMS lays it out:
// 512 bytes wanted, sector count and number 1, drive/head 0xA0, command
// 0xEC, everything else zero.
std::array<std::uint8_t, kSmartRequestSize> SmartIdentifyRequest();

// The serial number as the NT family reports it: all 20 characters, blanks
// included, ending early at a zero byte.
std::string SmartSerial(IdentifyData identify);

// The serial number as GetDiskID9x reports it: blanks at the end dropped
// (the first character always stays), then ending early at a zero byte.
std::string ReportedSerial(IdentifyData identify);

// The first device, 0 to 7, that answered on a present channel (device d
// sits on channel d / 2); -1 when there is none.
int ReportedDevice(IdentifyReport report);

// The identify data of device d in the report.
IdentifyData ReportedIdentify(IdentifyReport report, int device);

}  // namespace qm
