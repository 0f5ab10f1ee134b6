#include "vxd_machine.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <stdexcept>

namespace vxd {
namespace {

constexpr uint32_t PAGE = 4096;
constexpr uint32_t STACK_LOW = 0x00100000, STACK_SIZE = 0x10000, ENTRY_ESP = 0x0010F000;
constexpr uint32_t RETURN_ADDRESS = 0x00200000;
constexpr uint32_t CALLER = 0x00400000, CALLER_SIZE = 0x4000;
constexpr uint32_t PARAMS = CALLER + 0x100, BYTES_RETURNED = CALLER + 0x200, CLIENT_REGS = CALLER + 0x300;
constexpr uint32_t OUTPUT = CALLER + 0x1000;
constexpr uint32_t VM_HANDLE = 0xC1000000, DEVICE_HANDLE = 0x55, TAG_PROCESS = 0x66;
constexpr uint32_t EFLAGS_CF = 0x001, EFLAGS_IF = 0x200;

void check(uc_err err, const char *what) {
    if (err != UC_ERR_OK)
        throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

std::string hex(uint64_t v) {
    char s[24];
    std::snprintf(s, sizeof s, "0x%llX", static_cast<unsigned long long>(v));
    return s;
}

struct Run {
    ata::Bus *bus;
    Result *result;
    uint32_t data_begin, data_end;
    uint32_t lowest_stack = ENTRY_ESP;
    uint32_t output_end;
};

uint32_t on_in(uc_engine *, uint32_t port, int size, void *user) {
    return static_cast<Run *>(user)->bus->in(uint16_t(port), size);
}

void on_out(uc_engine *, uint32_t port, int size, uint32_t value, void *user) {
    static_cast<Run *>(user)->bus->out(uint16_t(port), size, value);
}

void on_write(uc_engine *, uc_mem_type, uint64_t address, int size, int64_t, void *user) {
    Run &run = *static_cast<Run *>(user);
    const uint64_t end = address + uint64_t(size);
    if (address >= STACK_LOW && end <= ENTRY_ESP) {
        if (address < run.lowest_stack)
            run.lowest_stack = uint32_t(address);
        return;
    }
    if (address >= OUTPUT && end <= run.output_end)
        return;
    if (address >= run.data_begin && end <= run.data_end)
        return;
    if (run.result->stray_writes.size() < 20)
        run.result->stray_writes.push_back(std::to_string(size) + " bytes at " + hex(address));
}

void on_interrupt(uc_engine *uc, uint32_t number, void *user) {
    static_cast<Run *>(user)->result->error = "interrupt " + hex(number) + " (a VMM service call?)";
    uc_emu_stop(uc);
}

void on_code(uc_engine *, uint64_t, uint32_t, void *user) { ++static_cast<Run *>(user)->result->instructions; }

}  // namespace

Machine::Machine(const lefile::File &file, const std::vector<uint32_t> &bases) {
    image_ = lefile::load(file, bases);
    check(uc_open(UC_ARCH_X86, UC_MODE_32, &uc_), "uc_open");
    for (size_t o = 0; o < file.objects.size(); ++o) {
        const uint32_t flags = file.objects[o].flags;
        uint32_t prot = UC_PROT_READ;
        if (flags & 0x0002)
            prot |= UC_PROT_WRITE;
        if (flags & 0x0004)
            prot |= UC_PROT_EXEC;
        const auto &memory = image_.memory[o];
        check(uc_mem_map(uc_, bases[o], memory.size(), prot), "map object");
        check(uc_mem_write(uc_, bases[o], memory.data(), memory.size()), "write object");
        if ((flags & 0x0002) && !data_end_) {
            data_begin_ = bases[o];
            data_end_ = bases[o] + uint32_t(memory.size());
        }
    }
    check(uc_mem_map(uc_, STACK_LOW, STACK_SIZE, UC_PROT_READ | UC_PROT_WRITE), "map stack");
    check(uc_mem_map(uc_, RETURN_ADDRESS, PAGE, UC_PROT_ALL), "map return page");
    const std::vector<uint8_t> halt(PAGE, 0xF4);
    check(uc_mem_write(uc_, RETURN_ADDRESS, halt.data(), halt.size()), "write return page");
    check(uc_mem_map(uc_, CALLER, CALLER_SIZE, UC_PROT_READ | UC_PROT_WRITE), "map caller memory");
    ddb_ = lefile::entry_address(file, image_, 1);
}

Machine::~Machine() {
    if (uc_)
        uc_close(uc_);
}

uint32_t Machine::read32(uint32_t address) {
    uint32_t value = 0;
    check(uc_mem_read(uc_, address, &value, 4), "read");
    return value;
}

Result Machine::call(const Call &call, ata::Bus &bus, uint64_t budget) {
    Result result;

    // Caller memory: guard bytes everywhere, the parameters, the output buffer.
    std::vector<uint8_t> caller(CALLER_SIZE, 0xEE);
    auto put32 = [&](uint32_t address, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            caller[address - CALLER + i] = uint8_t(value >> (8 * i));
    };
    const uint32_t params[12] = {CLIENT_REGS, VM_HANDLE, ddb_, call.code, 0, 0, call.output ? OUTPUT : 0,
                                 call.declared, BYTES_RETURNED, 0, DEVICE_HANDLE, TAG_PROCESS};
    for (int i = 0; i < 12; ++i)
        put32(PARAMS + 4 * i, params[i]);
    std::vector<uint8_t> fill = call.fill;
    fill.resize(REPORT_SIZE, 0);
    std::copy(fill.begin(), fill.end(), caller.begin() + (OUTPUT - CALLER));
    check(uc_mem_write(uc_, CALLER, caller.data(), caller.size()), "write caller memory");

    result.driver_data_before.resize(data_end_ - data_begin_);
    check(uc_mem_read(uc_, data_begin_, result.driver_data_before.data(), result.driver_data_before.size()),
          "read driver data");

    // Registers as the control dispatch sets them; CF set on entry so that
    // a success must clear it.
    const uint32_t ret = RETURN_ADDRESS;
    check(uc_mem_write(uc_, ENTRY_ESP, &ret, 4), "push return address");
    const int regs[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                        UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EFLAGS};
    const uint32_t entry[] = {call.message,
                              call.message == W32_DEVICEIOCONTROL ? ddb_ : VM_HANDLE,
                              call.code,
                              DEVICE_HANDLE,
                              PARAMS,
                              0x12345678,
                              0x0BADF00D,
                              ENTRY_ESP,
                              0x2 | EFLAGS_IF | EFLAGS_CF};
    for (int i = 0; i < 9; ++i)
        check(uc_reg_write(uc_, regs[i], &entry[i]), "set register");

    Run run{&bus, &result, data_begin_, data_end_, ENTRY_ESP, OUTPUT + REPORT_SIZE};
    uc_hook hooks[5];
    check(uc_hook_add(uc_, &hooks[0], UC_HOOK_INSN, reinterpret_cast<void *>(on_in), &run, 1, 0, UC_X86_INS_IN),
          "hook in");
    check(uc_hook_add(uc_, &hooks[1], UC_HOOK_INSN, reinterpret_cast<void *>(on_out), &run, 1, 0, UC_X86_INS_OUT),
          "hook out");
    check(uc_hook_add(uc_, &hooks[2], UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(on_write), &run, 1, 0),
          "hook writes");
    check(uc_hook_add(uc_, &hooks[3], UC_HOOK_INTR, reinterpret_cast<void *>(on_interrupt), &run, 1, 0),
          "hook interrupts");
    check(uc_hook_add(uc_, &hooks[4], UC_HOOK_CODE, reinterpret_cast<void *>(on_code), &run, 1, 0), "hook code");

    const uint32_t control_proc = read32(ddb_ + 0x18);
    const uc_err err = uc_emu_start(uc_, control_proc, RETURN_ADDRESS, 0, budget);
    for (uc_hook h : hooks)
        uc_hook_del(uc_, h);
    if (err != UC_ERR_OK && result.error.empty())
        result.error = uc_strerror(err);

    uint32_t after[9];
    for (int i = 0; i < 9; ++i)
        check(uc_reg_read(uc_, regs[i], &after[i]), "read register");
    uint32_t eip = 0;
    check(uc_reg_read(uc_, UC_X86_REG_EIP, &eip), "read EIP");
    result.returned = result.error.empty() && eip == RETURN_ADDRESS;
    if (result.error.empty() && !result.returned)
        result.error = "no return within " + std::to_string(budget) + " instructions (EIP " + hex(eip) + ")";
    result.eax = after[0];
    result.carry = after[8] & EFLAGS_CF;
    result.registers_kept = after[1] == entry[1] && after[2] == entry[2] && after[3] == entry[3] &&
                            after[4] == entry[4] && after[5] == entry[5] && after[6] == entry[6] &&
                            after[7] == ENTRY_ESP + 4 && (after[8] & EFLAGS_IF);
    result.stack_used = ENTRY_ESP - run.lowest_stack;

    result.output.resize(REPORT_SIZE);
    check(uc_mem_read(uc_, OUTPUT, result.output.data(), REPORT_SIZE), "read output");
    result.driver_data_after.resize(data_end_ - data_begin_);
    check(uc_mem_read(uc_, data_begin_, result.driver_data_after.data(), result.driver_data_after.size()),
          "read driver data");
    return result;
}

}  // namespace vxd
