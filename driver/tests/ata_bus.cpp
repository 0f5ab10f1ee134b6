/*
 * Emulates the IDE ports that a driver under test reads and writes. In and Out decode a port into
 * a channel and a register. They then pass status reads, command writes and data reads to a
 * per-unit state machine, which goes from Idle through Busy to Data or Aborted. The device
 * register picks which of a channel's two units answers. Every access is counted, and each misuse
 * is logged as a violation instead of failing.
 */
#include "ata_bus.h"

#include <cstdio>

namespace ata {
namespace {

// The status register bits BSY, DRDY, DSC, DRQ and ERR; kAbrt is the ABRT bit of the error
// register.
constexpr uint8_t kBsy = 0x80, kDrdy = 0x40, kDsc = 0x10, kDrq = 0x08, kErr = 0x01;
constexpr uint8_t kAbrt = 0x04;

std::string Hex(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%X", v);
    return s;
}

}  // namespace

Bus::Bus(const Config &config) : config_(config) {
    for (int c = 0; c < 4; ++c)
        for (int u = 0; u < 2; ++u)
            units_[c][u].device = config[c].unit[u];
}

// Only the first 20 violations are kept, so a driver stuck in a loop cannot grow the list without
// limit.
void Bus::Violation(const std::string &what) {
    if (violations_.size() < 20)
        violations_.push_back(what);
}

// For example, port 0x1F7 decodes to channel 0, register 7.
bool Bus::Decode(uint16_t port, Port &p) {
    for (int c = 0; c < 4; ++c)
        if (port >= kBase[c] && port < kBase[c] + 8) {
            p = {c, port - kBase[c]};
            return true;
        }
    Violation("access to port " + Hex(port) + ", outside the four command blocks");
    return false;
}

uint8_t Bus::Status(Unit &u) {
    // The post-decrement makes busyReads=3 give three BSY reads; the fourth read moves the unit to
    // afterBusy. A Stall device never gets that far.
    if (u.state == State::Busy) {
        if (u.device.kind == Kind::Stall || u.busyLeft-- > 0)
            return kBsy;
        u.state = u.afterBusy;
    }
    switch (u.device.kind) {
    case Kind::Absent:
        return 0;
    case Kind::Busy:
        return kBsy;
    default:
        break;
    }
    switch (u.state) {
    case State::Data:
        return kDrdy | kDsc | kDrq;
    case State::Aborted:
        return kDrdy | kErr;
    default:
        // An idle Packet device reads status 0 until it has answered 0xA1.
        return u.device.kind == Kind::Packet ? 0 : kDrdy | kDsc;
    }
}

void Bus::Command(Unit &u, uint8_t code) {
    const Kind kind = u.device.kind;
    if (kind == Kind::Absent)
        return;
    // The command is logged and dropped, and the unit's state is left as it was.
    if (kind == Kind::Busy || u.state == State::Busy || u.state == State::Data) {
        Violation("command " + Hex(code) + " written while the device is busy or has data");
        return;
    }
    // The Error kind never answers, so every command to it ends Aborted.
    const bool answers = (kind == Kind::Disk && code == 0xEC) || (kind == Kind::Packet && code == 0xA1);
    u.state = State::Busy;
    u.busyLeft = u.device.busyReads;
    u.afterBusy = answers ? State::Data : State::Aborted;
    u.word = 0;
}

uint32_t Bus::In(uint16_t port, int size) {
    ++accesses_;
    Port p;
    if (!Decode(port, p))
        return 0xFFFFFFFFu;
    // A missing controller reads as all ones at the access width.
    if (!config_[p.channel].present)
        return size == 1 ? 0xFF : size == 2 ? 0xFFFF : 0xFFFFFFFFu;
    Unit &u = units_[p.channel][selected_[p.channel]];
    if (p.reg == 0) {
        if (size != 2) {
            Violation("data port read " + std::to_string(size * 8) + " bits wide");
            return 0;
        }
        if (u.device.kind == Kind::Absent)
            return 0;
        if (u.state != State::Data) {
            Violation("data port read without DRQ at " + Hex(port));
            return 0;
        }
        // After the 256th word the unit returns to Idle, so word never indexes past 255.
        const uint16_t word = u.device.words[u.word++];
        if (u.word == 256)
            u.state = State::Idle;
        return word;
    }
    if (size != 1) {
        Violation("register " + Hex(port) + " read " + std::to_string(size * 8) + " bits wide");
        return 0;
    }
    if (p.reg == 7)
        return Status(u);
    if (u.device.kind == Kind::Absent)
        return 0;
    if (p.reg == 1)
        return u.state == State::Aborted ? kAbrt : 0;
    // The other registers echo the last byte written on the channel; both units share them.
    return registers_[p.channel][p.reg];
}

void Bus::Out(uint16_t port, int size, uint32_t value) {
    ++accesses_;
    Port p;
    if (!Decode(port, p))
        return;
    if (size != 1) {
        Violation("register " + Hex(port) + " written " + std::to_string(size * 8) + " bits wide");
        return;
    }
    if (!config_[p.channel].present)
        return;
    const uint8_t byte = uint8_t(value);
    // Bit 4 selects unit 1. The byte is still stored, so reading back register 6 returns it.
    if (p.reg == 6)
        selected_[p.channel] = (byte >> 4) & 1;
    // Command bytes go to the selected unit and are not stored, so register 7 only ever reads as
    // status.
    if (p.reg == 7)
        Command(units_[p.channel][selected_[p.channel]], byte);
    else
        registers_[p.channel][p.reg] = byte;
}

}  // namespace ata
