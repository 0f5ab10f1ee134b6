// An emulated IDE controller with four channels (command blocks at 0x1F0,
// 0x170, 0x1E8, 0x168), two units each, seen through the I/O ports.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ata {

enum class Kind {
    Absent,  // no device: its registers read 0 while it is selected
    Disk,    // answers 0xEC with data, aborts 0xA1
    Packet,  // aborts 0xEC, answers 0xA1 with data; status 0 until then
    Busy,    // BSY set forever
    Stall,   // takes a command and stays BSY
    Error,   // aborts every command
};

struct Device {
    Kind kind = Kind::Absent;
    std::array<uint16_t, 256> words{};  // identify data
    int busyReads = 3;                  // status reads with BSY after a command
};

struct Channel {
    bool present = true;  // false: a missing controller, every read 0xFF
    std::array<Device, 2> unit;
};

using Config = std::array<Channel, 4>;

constexpr std::array<uint16_t, 4> kBase = {0x1F0, 0x170, 0x1E8, 0x168};

class Bus {
public:
    explicit Bus(const Config &config);

    uint32_t In(uint16_t port, int size);
    void Out(uint16_t port, int size, uint32_t value);

    // What the driver did that a real controller would not take: ports
    // outside the four command blocks, data reads without DRQ, commands to
    // a busy device, accesses of the wrong width.
    const std::vector<std::string> &Violations() const { return violations_; }
    int Accesses() const { return accesses_; }

private:
    enum class State { Idle, Busy, Data, Aborted };
    struct Unit {
        Device device;
        State state = State::Idle;
        State afterBusy = State::Idle;
        int busyLeft = 0;
        int word = 0;
    };
    struct Port {
        int channel;
        int reg;
    };
    bool Decode(uint16_t port, Port &p);
    uint8_t Status(Unit &u);
    void Command(Unit &u, uint8_t code);
    void Violation(const std::string &what);

    Config config_;
    std::array<std::array<Unit, 2>, 4> units_;
    std::array<int, 4> selected_{};
    std::array<std::array<uint8_t, 8>, 4> registers_{};
    std::vector<std::string> violations_;
    int accesses_ = 0;
};

}  // namespace ata
