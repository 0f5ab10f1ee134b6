// A loaded VxD in the unicorn emulator: its objects at chosen addresses,
// a ring-0 stack, the caller's memory (DIOCParameters and output buffer)
// and the emulated IDE controller on the I/O ports. Each call enters the
// control procedure as the VMM's control dispatch does and runs until it
// returns or an instruction budget is spent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ata_bus.h"
#include "le_file.h"

struct uc_struct;

namespace vxd {

constexpr uint32_t SYS_DYNAMIC_DEVICE_INIT = 0x1B, SYS_DYNAMIC_DEVICE_EXIT = 0x1C, W32_DEVICEIOCONTROL = 0x23;
constexpr uint32_t kReportSize = 4108;

// The caller's side of one call.
struct Call {
    uint32_t message = W32_DEVICEIOCONTROL;
    uint32_t code = 0;         // DIOCParameters.dwIoControlCode, and ECX
    bool output = true;        // lpvOutBuffer: the output buffer, or null
    uint32_t declared = 4;     // cbOutBuffer (the library declares 4)
    std::vector<uint8_t> fill; // the output buffer's bytes before the call
};

struct Result {
    bool returned = false;       // reached the return address within the budget
    std::string error;           // unicorn's error, an interrupt, ...
    uint32_t eax = 0;
    bool carry = false;
    bool registersKept = false;  // EBX ECX EDX ESI EDI EBP ESP and IF as on entry
    uint64_t instructions = 0;
    uint32_t stackUsed = 0;      // bytes below the return address
    std::vector<std::string> strayWrites;   // outside the output buffer, the driver's data and its stack
    std::vector<uint8_t> output;            // the output buffer after the call
    std::vector<uint8_t> driverDataBefore, driverDataAfter;
};

class Machine {
public:
    // Loads the file's objects at the given addresses (code, data).
    Machine(const lefile::File &file, const std::vector<uint32_t> &bases);
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    uint32_t Ddb() const { return ddb_; }
    uint32_t Read32(uint32_t address);
    Result Call(const vxd::Call &call, ata::Bus &bus, uint64_t budget);

private:
    uc_struct *uc_ = nullptr;
    lefile::Image image_;
    uint32_t ddb_ = 0;
    uint32_t dataBegin_ = 0, dataEnd_ = 0;
};

}  // namespace vxd
