#include "ata_bus.h"

#include <cstdio>

namespace ata {
namespace {

constexpr uint8_t BSY = 0x80, DRDY = 0x40, DSC = 0x10, DRQ = 0x08, ERR = 0x01;
constexpr uint8_t ABRT = 0x04;

std::string hex(uint32_t v) {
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

void Bus::violation(const std::string &what) {
    if (violations_.size() < 20)
        violations_.push_back(what);
}

bool Bus::decode(uint16_t port, Port &p) {
    for (int c = 0; c < 4; ++c)
        if (port >= BASE[c] && port < BASE[c] + 8) {
            p = {c, port - BASE[c]};
            return true;
        }
    violation("access to port " + hex(port) + ", outside the four command blocks");
    return false;
}

uint8_t Bus::status(Unit &u) {
    if (u.state == State::Busy) {
        if (u.device.kind == Kind::Stall || u.busy_left-- > 0)
            return BSY;
        u.state = u.after_busy;
    }
    switch (u.device.kind) {
    case Kind::Absent:
        return 0;
    case Kind::Busy:
        return BSY;
    default:
        break;
    }
    switch (u.state) {
    case State::Data:
        return DRDY | DSC | DRQ;
    case State::Aborted:
        return DRDY | ERR;
    default:
        return u.device.kind == Kind::Packet ? 0 : DRDY | DSC;
    }
}

void Bus::command(Unit &u, uint8_t code) {
    const Kind kind = u.device.kind;
    if (kind == Kind::Absent)
        return;
    if (kind == Kind::Busy || u.state == State::Busy || u.state == State::Data) {
        violation("command " + hex(code) + " written while the device is busy or has data");
        return;
    }
    const bool answers = (kind == Kind::Disk && code == 0xEC) || (kind == Kind::Packet && code == 0xA1);
    u.state = State::Busy;
    u.busy_left = u.device.busy_reads;
    u.after_busy = answers ? State::Data : State::Aborted;
    u.word = 0;
}

uint32_t Bus::in(uint16_t port, int size) {
    ++accesses_;
    Port p;
    if (!decode(port, p))
        return 0xFFFFFFFFu;
    if (!config_[p.channel].present)
        return size == 1 ? 0xFF : size == 2 ? 0xFFFF : 0xFFFFFFFFu;
    Unit &u = units_[p.channel][selected_[p.channel]];
    if (p.reg == 0) {
        if (size != 2) {
            violation("data port read " + std::to_string(size * 8) + " bits wide");
            return 0;
        }
        if (u.device.kind == Kind::Absent)
            return 0;
        if (u.state != State::Data) {
            violation("data port read without DRQ at " + hex(port));
            return 0;
        }
        const uint16_t word = u.device.words[u.word++];
        if (u.word == 256)
            u.state = State::Idle;
        return word;
    }
    if (size != 1) {
        violation("register " + hex(port) + " read " + std::to_string(size * 8) + " bits wide");
        return 0;
    }
    if (p.reg == 7)
        return status(u);
    if (u.device.kind == Kind::Absent)
        return 0;
    if (p.reg == 1)
        return u.state == State::Aborted ? ABRT : 0;
    return registers_[p.channel][p.reg];
}

void Bus::out(uint16_t port, int size, uint32_t value) {
    ++accesses_;
    Port p;
    if (!decode(port, p))
        return;
    if (size != 1) {
        violation("register " + hex(port) + " written " + std::to_string(size * 8) + " bits wide");
        return;
    }
    if (!config_[p.channel].present)
        return;
    const uint8_t byte = uint8_t(value);
    if (p.reg == 6)
        selected_[p.channel] = (byte >> 4) & 1;
    if (p.reg == 7)
        command(units_[p.channel][selected_[p.channel]], byte);
    else
        registers_[p.channel][p.reg] = byte;
}

}  // namespace ata
