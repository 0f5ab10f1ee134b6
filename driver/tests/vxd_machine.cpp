/*
 * Runs a VxD's control procedure inside unicorn's 32-bit x86 emulator and reports what it did. The
 * constructor loads each LE object at its chosen base, with protections taken from the object's
 * flags. It also maps a stack, a page of HLT bytes that serves as the return address, and a caller
 * area. Call rewrites the caller area with a DIOCParameters block and the output buffer, sets the
 * entry registers, and starts at the control procedure address read from the DDB. One Run record,
 * shared through the hooks' user pointer, routes IN/OUT to the ata::Bus, vets every memory write
 * and counts instructions. Registers and memory are read back into a Result after the stop.
 */
#include "vxd_machine.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <stdexcept>

namespace vxd {
namespace {

constexpr uint32_t kPage = 4096;
// The stack mapping covers 0x100000 to 0x110000; ESP starts at 0x10F000, so the return address and
// anything above it lie outside the range that OnWrite treats as stack.
constexpr uint32_t kStackLow = 0x00100000, kStackSize = 0x10000, kEntryEsp = 0x0010F000;
// The page here is filled with HLT, and emulation is told to stop when EIP reaches it, so the
// driver's final ret ends the run.
constexpr uint32_t kReturnAddress = 0x00200000;
constexpr uint32_t kCaller = 0x00400000, kCallerSize = 0x4000;
// Parameters take 12 dwords from +0x100, the bytes-returned dword sits at +0x200, the
// client-register pointer at +0x300, and the output buffer at +0x1000; 0x1000 + 4108 ends at
// +0x200C, inside the 0x4000-byte mapping.
constexpr uint32_t kParams = kCaller + 0x100, kBytesReturned = kCaller + 0x200, kClientRegs = kCaller + 0x300;
constexpr uint32_t kOutput = kCaller + 0x1000;
constexpr uint32_t kVmHandle = 0xC1000000, kDeviceHandle = 0x55, kTagProcess = 0x66;
// EFLAGS bit 0 (carry) and bit 9 (interrupt enable).
constexpr uint32_t kEflagsCf = 0x001, kEflagsIf = 0x200;

// Turns any unicorn failure into a runtime_error that names the step, so setup errors abort the
// test instead of yielding a half-built machine.
void Check(uc_err err, const char *what) {
    if (err != UC_ERR_OK)
        throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

std::string Hex(uint64_t v) {
    char s[24];
    std::snprintf(s, sizeof s, "0x%llX", static_cast<unsigned long long>(v));
    return s;
}

// Per-call state that every hook reaches through its user pointer; lowestStack starts at the entry
// ESP and only moves down.
struct Run {
    ata::Bus *bus;
    Result *result;
    uint32_t dataBegin, dataEnd;
    uint32_t lowestStack = kEntryEsp;
    uint32_t outputEnd;
};

uint32_t OnIn(uc_engine *, uint32_t port, int size, void *user) {
    return static_cast<Run *>(user)->bus->In(uint16_t(port), size);
}

void OnOut(uc_engine *, uint32_t port, int size, uint32_t value, void *user) {
    static_cast<Run *>(user)->bus->Out(uint16_t(port), size, value);
}

// Writes may land on the stack below the entry ESP (the lowest such address gives stack depth), in
// the output buffer, or in the driver's data object. Anything else is recorded, capped at 20
// entries, so a runaway loop cannot grow the result without bound.
void OnWrite(uc_engine *, uc_mem_type, uint64_t address, int size, int64_t, void *user) {
    Run &run = *static_cast<Run *>(user);
    const uint64_t end = address + uint64_t(size);
    if (address >= kStackLow && end <= kEntryEsp) {
        if (address < run.lowestStack)
            run.lowestStack = uint32_t(address);
        return;
    }
    if (address >= kOutput && end <= run.outputEnd)
        return;
    if (address >= run.dataBegin && end <= run.dataEnd)
        return;
    if (run.result->strayWrites.size() < 20)
        run.result->strayWrites.push_back(std::to_string(size) + " bytes at " + Hex(address));
}

// Any INT or CPU exception is taken as a failure: the message is stored and emulation stops, so
// Call reports it instead of unicorn's status.
void OnInterrupt(uc_engine *uc, uint32_t number, void *user) {
    static_cast<Run *>(user)->result->error = "interrupt " + Hex(number) + " (a VMM service call?)";
    uc_emu_stop(uc);
}

void OnCode(uc_engine *, uint64_t, uint32_t, void *user) { ++static_cast<Run *>(user)->result->instructions; }

}  // namespace

// Flag bit 0x0002 adds write and 0x0004 adds execute to the always-granted read. For example,
// 0x2045 gives read+execute and 0x2043 gives read+write. Only the first writable object becomes
// the data range that write checks and the before/after snapshots use.
Machine::Machine(const lefile::File &file, const std::vector<uint32_t> &bases) {
    image_ = lefile::Load(file, bases);
    Check(uc_open(UC_ARCH_X86, UC_MODE_32, &uc_), "uc_open");
    for (size_t o = 0; o < file.objects.size(); ++o) {
        const uint32_t flags = file.objects[o].flags;
        uint32_t prot = UC_PROT_READ;
        if (flags & 0x0002)
            prot |= UC_PROT_WRITE;
        if (flags & 0x0004)
            prot |= UC_PROT_EXEC;
        const auto &memory = image_.memory[o];
        Check(uc_mem_map(uc_, bases[o], memory.size(), prot), "map object");
        Check(uc_mem_write(uc_, bases[o], memory.data(), memory.size()), "write object");
        if ((flags & 0x0002) && !dataEnd_) {
            dataBegin_ = bases[o];
            dataEnd_ = bases[o] + uint32_t(memory.size());
        }
    }
    Check(uc_mem_map(uc_, kStackLow, kStackSize, UC_PROT_READ | UC_PROT_WRITE), "map stack");
    // Executing the HLT bytes on this page needs execute permission, hence all protections.
    Check(uc_mem_map(uc_, kReturnAddress, kPage, UC_PROT_ALL), "map return page");
    const std::vector<uint8_t> halt(kPage, 0xF4);
    Check(uc_mem_write(uc_, kReturnAddress, halt.data(), halt.size()), "write return page");
    Check(uc_mem_map(uc_, kCaller, kCallerSize, UC_PROT_READ | UC_PROT_WRITE), "map caller memory");
    // The DDB is the address of entry ordinal 1 after loading.
    ddb_ = lefile::EntryAddress(file, image_, 1);
}

Machine::~Machine() {
    if (uc_)
        uc_close(uc_);
}

// Copies four bytes into a host uint32_t, so the value is correct only on a little-endian host;
// throws if the address is unmapped.
uint32_t Machine::Read32(uint32_t address) {
    uint32_t value = 0;
    Check(uc_mem_read(uc_, address, &value, 4), "read");
    return value;
}

// Caller memory is rebuilt on every call, but the driver's data object is not reset, so state a
// call leaves there is seen by the next.
Result Machine::Call(const vxd::Call &call, ata::Bus &bus, uint64_t budget) {
    Result result;

    // Caller memory: guard bytes everywhere, the parameters, the output buffer.
    std::vector<uint8_t> caller(kCallerSize, 0xEE);
    auto put32 = [&](uint32_t address, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            caller[address - kCaller + i] = uint8_t(value >> (8 * i));
    };
    // Fields in DIOCParameters order: the client-register pointer, the VM handle, the DDB, the
    // code, no input buffer, the output buffer or null, the declared length, the bytes-returned
    // pointer, no overlapped pointer, the device handle and the process tag.
    const uint32_t params[12] = {kClientRegs, kVmHandle, ddb_, call.code, 0, 0, call.output ? kOutput : 0,
                                 call.declared, kBytesReturned, 0, kDeviceHandle, kTagProcess};
    for (int i = 0; i < 12; ++i)
        put32(kParams + 4 * i, params[i]);
    std::vector<uint8_t> fill = call.fill;
    // A shorter fill is zero-padded and a longer one cut, so exactly 4108 bytes are copied and the
    // copy never passes the output buffer.
    fill.resize(kReportSize, 0);
    std::copy(fill.begin(), fill.end(), caller.begin() + (kOutput - kCaller));
    Check(uc_mem_write(uc_, kCaller, caller.data(), caller.size()), "write caller memory");

    result.driverDataBefore.resize(dataEnd_ - dataBegin_);
    Check(uc_mem_read(uc_, dataBegin_, result.driverDataBefore.data(), result.driverDataBefore.size()),
          "read driver data");

    // Registers as the control dispatch sets them; CF set on entry so that
    // a success must clear it.
    const uint32_t ret = kReturnAddress;
    // The driver's final ret pops this address and lands on the HLT page; after it, ESP should be
    // kEntryEsp + 4, as checked below.
    Check(uc_mem_write(uc_, kEntryEsp, &ret, 4), "push return address");
    const int regs[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                        UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EFLAGS};
    // EAX gets the message; EBX gets the DDB for DeviceIoControl, else the VM handle. ECX gets the
    // code, EDX the device handle, ESI the parameter block, and EDI/EBP marker values checked for
    // preservation. EFLAGS gets reserved bit 1 plus IF and CF.
    const uint32_t entry[] = {call.message,
                              call.message == W32_DEVICEIOCONTROL ? ddb_ : kVmHandle,
                              call.code,
                              kDeviceHandle,
                              kParams,
                              0x12345678,
                              0x0BADF00D,
                              kEntryEsp,
                              0x2 | kEflagsIf | kEflagsCf};
    for (int i = 0; i < 9; ++i)
        Check(uc_reg_write(uc_, regs[i], &entry[i]), "set register");

    Run run{&bus, &result, dataBegin_, dataEnd_, kEntryEsp, kOutput + kReportSize};
    uc_hook hooks[5];
    // A begin of 1 and an end of 0 make unicorn apply each hook to every address.
    Check(uc_hook_add(uc_, &hooks[0], UC_HOOK_INSN, reinterpret_cast<void *>(OnIn), &run, 1, 0, UC_X86_INS_IN),
          "hook in");
    Check(uc_hook_add(uc_, &hooks[1], UC_HOOK_INSN, reinterpret_cast<void *>(OnOut), &run, 1, 0, UC_X86_INS_OUT),
          "hook out");
    Check(uc_hook_add(uc_, &hooks[2], UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(OnWrite), &run, 1, 0),
          "hook writes");
    Check(uc_hook_add(uc_, &hooks[3], UC_HOOK_INTR, reinterpret_cast<void *>(OnInterrupt), &run, 1, 0),
          "hook interrupts");
    Check(uc_hook_add(uc_, &hooks[4], UC_HOOK_CODE, reinterpret_cast<void *>(OnCode), &run, 1, 0), "hook code");

    const uint32_t controlProc = Read32(ddb_ + 0x18);
    // Emulation stops at the return page or after budget instructions; running out of budget is
    // not an unicorn error, so the EIP check below catches it.
    const uc_err err = uc_emu_start(uc_, controlProc, kReturnAddress, 0, budget);
    // Removed so the next Call installs fresh hooks bound to its own Run, which lives only on this
    // stack frame.
    for (uc_hook h : hooks)
        uc_hook_del(uc_, h);
    // An error set by OnInterrupt takes precedence over unicorn's own status.
    if (err != UC_ERR_OK && result.error.empty())
        result.error = uc_strerror(err);

    uint32_t after[9];
    for (int i = 0; i < 9; ++i)
        Check(uc_reg_read(uc_, regs[i], &after[i]), "read register");
    uint32_t eip = 0;
    Check(uc_reg_read(uc_, UC_X86_REG_EIP, &eip), "read EIP");
    result.returned = result.error.empty() && eip == kReturnAddress;
    if (result.error.empty() && !result.returned)
        result.error = "no return within " + std::to_string(budget) + " instructions (EIP " + Hex(eip) + ")";
    result.eax = after[0];
    result.carry = after[8] & kEflagsCf;
    // EAX and CF carry the result and are left out. ESP must be the entry value plus the 4 bytes
    // that ret popped, and IF must still be set.
    result.registersKept = after[1] == entry[1] && after[2] == entry[2] && after[3] == entry[3] &&
                           after[4] == entry[4] && after[5] == entry[5] && after[6] == entry[6] &&
                           after[7] == kEntryEsp + 4 && (after[8] & kEflagsIf);
    // Counts only the deepest write below the entry ESP; stack bytes that are only read are not
    // counted.
    result.stackUsed = kEntryEsp - run.lowestStack;

    result.output.resize(kReportSize);
    Check(uc_mem_read(uc_, kOutput, result.output.data(), kReportSize), "read output");
    result.driverDataAfter.resize(dataEnd_ - dataBegin_);
    Check(uc_mem_read(uc_, dataBegin_, result.driverDataAfter.data(), result.driverDataAfter.size()),
          "read driver data");
    return result;
}

}  // namespace vxd
