// GetDiskID2K and GetDiskID9x: the disk's serial number from the NT disk
// driver's SMART request, or from the identify report of the Windows 9x
// driver that this library carries as a resource and writes out for the
// length of the call. Neither tests the Windows version: the caller picks.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame/handles_win32.h"
#include "frame/platform_win32.h"
#include "frame/win32.h"
#include "identity/disk_serial.h"
#include "include/qmComm.h"
#include "protect/caller_memory_win32.h"

#include <winioctl.h>

namespace {

static_assert(qm::kSmartReceiveDriveData == SMART_RCV_DRIVE_DATA);
static_assert(offsetof(SENDCMDINPARAMS, irDriveRegs) == 4 && offsetof(SENDCMDINPARAMS, bDriveNumber) == 12 &&
              offsetof(SENDCMDINPARAMS, bBuffer) == qm::kSmartRequestSize);
static_assert(offsetof(SENDCMDOUTPARAMS, bBuffer) == qm::kSmartReplyDataOffset &&
              qm::kSmartReplyDataOffset + qm::kIdentifySize == qm::kSmartReplySize);

constexpr int kPhysicalDrives = 5;
constexpr int kDriverAttempts = 10;
constexpr DWORD kIdentifyReportCode = 1;
// The driver fills the whole report whatever length is declared.
constexpr DWORD kDeclaredReportLength = 4;
constexpr char kDriverFileName[] = "Ferolt.vxd";
constexpr char kDriverDevice[] = "\\\\.\\Ferolt.vxd";

bool WriteSerial(char* dest, const std::string& serial) {
    return qm::WriteToCaller(dest, serial.c_str(), serial.size() + 1);
}

// The serial number from the first physical drive that opens, or nothing.
// That drive decides: when it refuses the request no later one is asked.
std::optional<std::string> SmartSerialOfFirstDrive() {
    for (int drive = 0; drive < kPhysicalDrives; ++drive) {
        const std::string name = "\\\\.\\PhysicalDrive" + std::to_string(drive);
        qm::UniqueHandle device(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!device) continue;
        std::array<std::uint8_t, qm::kSmartRequestSize> request = qm::SmartIdentifyRequest();
        std::array<std::uint8_t, qm::kSmartReplySize> reply{};
        DWORD returned = 0;
        const BOOL answered = DeviceIoControl(device.get(), SMART_RCV_DRIVE_DATA, request.data(), request.size(),
                                              reply.data(), reply.size(), &returned, nullptr);
        device.reset();
        if (!answered) return std::nullopt;
        return qm::SmartSerial(qm::IdentifyData(reply.data() + qm::kSmartReplyDataOffset, qm::kIdentifySize));
    }
    return std::nullopt;
}

// The driver carried in this library's resources; false when it is missing.
bool DriverResource(std::span<const std::uint8_t>& bytes) {
    const HMODULE self = qm::ThisModule();
    const HRSRC found =
        FindResourceExA(self, "EXE", "VxdFile", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    if (!found) return false;
    const HGLOBAL loaded = LoadResource(self, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return false;
    bytes = {static_cast<const std::uint8_t*>(data), SizeofResource(self, found)};
    return true;
}

// The driver file on disk, deleted again once it has been created, whether
// or not all of it could be written.
class DriverFile {
public:
    explicit DriverFile(std::string path) : path_(std::move(path)) {}
    ~DriverFile() {
        if (created_) DeleteFileA(path_.c_str());
    }
    DriverFile(const DriverFile&) = delete;
    DriverFile& operator=(const DriverFile&) = delete;

    bool Write(std::span<const std::uint8_t> bytes) {
        qm::UniqueHandle file(
            CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        created_ = true;
        DWORD written = 0;
        return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    }

private:
    std::string path_;
    bool created_ = false;
};

// Real-time priority for one attempt. The process gets back the class it
// had, not merely the normal one: a caller running at another class keeps
// it.
class RealTimePriority {
public:
    RealTimePriority() : previous_(GetPriorityClass(GetCurrentProcess())) {
        raised_ = SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS) != FALSE;
    }
    ~RealTimePriority() {
        if (raised_) SetPriorityClass(GetCurrentProcess(), previous_ ? previous_ : NORMAL_PRIORITY_CLASS);
    }
    RealTimePriority(const RealTimePriority&) = delete;
    RealTimePriority& operator=(const RealTimePriority&) = delete;
    bool Raised() const { return raised_; }

private:
    DWORD previous_;
    bool raised_ = false;
};

// One attempt: the serial number of the report's first device (empty when
// no device qualifies), or nothing when the priority or the device refused.
std::optional<std::string> AskDriver(std::vector<std::uint8_t>& report) {
    RealTimePriority priority;
    if (!priority.Raised()) return std::nullopt;
    std::fill(report.begin(), report.end(), 0);
    {
        qm::UniqueHandle device(CreateFileA(kDriverDevice, 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (!device) return std::nullopt;
        // The reply is read whatever the call says: the driver only sets
        // flags and fills blocks, and everything else stays zero.
        DWORD returned = 0;
        DeviceIoControl(device.get(), kIdentifyReportCode, nullptr, 0, report.data(), kDeclaredReportLength,
                        &returned, nullptr);
    }
    const qm::IdentifyReport view(report.data(), qm::kIdentifyReportSize);
    const int device = qm::ReportedDevice(view);
    if (device < 0) return std::string();
    return qm::ReportedSerial(qm::ReportedIdentify(view, device));
}

std::optional<std::string> QueryDriver() {
    std::vector<std::uint8_t> report(qm::kIdentifyReportSize);
    for (int attempt = 0; attempt < kDriverAttempts; ++attempt)
        if (std::optional<std::string> serial = AskDriver(report)) return serial;
    return std::nullopt;
}

}  // namespace

extern "C" unsigned char __stdcall GetDiskID2K(char* dest) {
    if (!dest) return 0;
    try {
        const std::optional<std::string> serial = SmartSerialOfFirstDrive();
        return serial && WriteSerial(dest, *serial) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

extern "C" unsigned char __stdcall GetDiskID9x(const unsigned char* folder, char* dest) {
    if (!folder || !dest) return 0;
    try {
        std::span<const std::uint8_t> driver;
        if (!DriverResource(driver)) return 0;
        // The folder is used as given: without a final backslash the file
        // lands beside it, and the open by device name decides.
        std::optional<std::string> serial;
        {
            DriverFile file(std::string(reinterpret_cast<const char*>(folder) + 1, folder[0]) + kDriverFileName);
            if (!file.Write(driver)) return 0;
            serial = QueryDriver();
        }
        return serial && WriteSerial(dest, *serial) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
