/* Ferolt.vxd: W32_DEVICEIOCONTROL of the disk-identify driver, as
 * GetDiskID9x calls it. Freestanding i386 code: no C library, no VMM
 * service; the control procedure in ferolt.asm calls
 * FeroltDeviceIoControl with the DIOCParameters of the request.
 *
 * Control codes: 0 (open) and -1 (close) succeed and do nothing; 1 fills the
 * 4,108-byte identify report into the output buffer, whatever output length
 * the caller declares; every other code fails with no effect.
 *
 * Probing. Channel c (command block at 0x1F0, 0x170, 0x1E8, 0x168), unit u
 * (0 master, 1 slave) is device d = 2c + u. For each device: select it and
 * read the status register. 0xFF is the floating bus of a missing
 * controller: nothing there. Anything else marks the channel present. Wait
 * until BSY clears, send IDENTIFY DEVICE (0xEC); a status of 0 right after
 * the command means no device answered. Wait until BSY clears with DRQ or
 * ERR set: DRQ means 256 data words follow, ERR makes the driver try
 * IDENTIFY PACKET DEVICE (0xA1) the same way. A device that delivers its
 * words gets its device flag and its identify block; for every other
 * device the report's bytes stay as the caller put them.
 *
 * Every wait is bounded by kPollLimit reads of the status register, so an
 * absent channel, a device that never clears BSY or never delivers data
 * costs at most a few such waits and never hangs the system. Interrupts are
 * masked from the command to the end of the data transfer, so that the
 * system's own IDE driver does not run in between; the device's completion
 * interrupt is acknowledged by the status reads and reaches the system's
 * handler, spurious, afterwards.
 */

#include <stdint.h>

struct DIOCParameters {
    uint32_t Internal1;
    uint32_t VMHandle;
    uint32_t Internal2;
    uint32_t dwIoControlCode;
    uint32_t lpvInBuffer;
    uint32_t cbInBuffer;
    uint32_t lpvOutBuffer;
    uint32_t cbOutBuffer;
    uint32_t lpcbBytesReturned;
    uint32_t lpoOverlapped;
    uint32_t hDevice;
    uint32_t tagProcess;
};

enum {
    DIOC_OPEN = 0,
    kDiocIdentify = 1,
    DIOC_CLOSEHANDLE = 0xFFFFFFFFu,

    ERROR_NOT_SUPPORTED = 50,
    ERROR_INVALID_PARAMETER = 87,
};

/* The identify report that GetDiskID9x reads. */
enum {
    kReportChannels = 0,
    kReportDevices = 4,
    kReportBlocks = 12,
    kBlockSize = 512,
};

/* ATA command block registers, relative to the channel's base port. */
enum {
    kRegData = 0,
    kRegDevice = 6,
    kRegStatus = 7,  /* read */
    kRegCommand = 7, /* write */
};

enum {
    kStatusBsy = 0x80,
    kStatusDrq = 0x08,
    kStatusErr = 0x01,
    kFloatingBus = 0xFF,

    kCmdIdentifyDevice = 0xEC,
    kCmdIdentifyPacketDevice = 0xA1,
};

/* Status reads per wait: about a tenth of a second on ISA-speed ports. */
enum { kPollLimit = 100000 };

static const uint16_t kChannelBase[4] = {0x1F0, 0x170, 0x1E8, 0x168};

/* The identify words of the device being read, copied to the report only
 * when all 256 arrived. */
static uint16_t identifyWords[256];

static inline uint8_t PortIn8(uint16_t port)
{
    uint8_t value;
    __asm__ volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

static inline uint16_t PortIn16(uint16_t port)
{
    uint16_t value;
    __asm__ volatile("inw %w1, %w0" : "=a"(value) : "Nd"(port));
    return value;
}

static inline void PortOut8(uint16_t port, uint8_t value)
{
    __asm__ volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

static inline uint32_t InterruptsMask(void)
{
    uint32_t flags;
    __asm__ volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
    return flags;
}

static inline void InterruptsRestore(uint32_t flags)
{
    __asm__ volatile("pushl %0\n\tpopfl" : : "r"(flags) : "memory", "cc");
}

/* Four status reads: the 400 ns that a device may take to show its status
 * after a write to the device or command register. Returns the last. */
static uint8_t Settle(uint16_t base)
{
    uint8_t status = 0;
    for (int i = 0; i < 4; ++i)
        status = PortIn8(base + kRegStatus);
    return status;
}

/* Waits until BSY clears. 1 when it did, 0 on the floating bus or after
 * kPollLimit reads. */
static int WaitNotBusy(uint16_t base)
{
    for (uint32_t n = 0; n < kPollLimit; ++n) {
        uint8_t status = PortIn8(base + kRegStatus);
        if (status == kFloatingBus)
            return 0;
        if (!(status & kStatusBsy))
            return 1;
    }
    return 0;
}

/* Waits until BSY clears with DRQ or ERR set. The status, or 0 on the
 * floating bus or after kPollLimit reads. */
static uint8_t WaitDataOrError(uint16_t base)
{
    for (uint32_t n = 0; n < kPollLimit; ++n) {
        uint8_t status = PortIn8(base + kRegStatus);
        if (status == kFloatingBus)
            return 0;
        if (!(status & kStatusBsy) && (status & (kStatusDrq | kStatusErr)))
            return status;
    }
    return 0;
}

enum { kNoAnswer, kAnswered, kAborted };

/* Sends an identify command to the selected device and reads its data into
 * identifyWords. */
static int Identify(uint16_t base, uint8_t command)
{
    if (!WaitNotBusy(base))
        return kNoAnswer;
    uint32_t flags = InterruptsMask();
    int result = kNoAnswer;
    PortOut8(base + kRegCommand, command);
    uint8_t status = Settle(base);
    if (status != 0 && status != kFloatingBus) {
        status = WaitDataOrError(base);
        if (status & kStatusErr) {
            result = kAborted;
        } else if (status & kStatusDrq) {
            for (int i = 0; i < 256; ++i)
                identifyWords[i] = PortIn16(base + kRegData);
            PortIn8(base + kRegStatus);
            result = kAnswered;
        }
    }
    InterruptsRestore(flags);
    return result;
}

static void ProbeChannel(uint8_t *report, unsigned channel)
{
    uint16_t base = kChannelBase[channel];
    for (unsigned unit = 0; unit < 2; ++unit) {
        PortOut8(base + kRegDevice, (uint8_t)(0xA0 | unit << 4));
        if (Settle(base) == kFloatingBus)
            continue;
        report[kReportChannels + channel] = 1;
        int result = Identify(base, kCmdIdentifyDevice);
        if (result == kAborted)
            result = Identify(base, kCmdIdentifyPacketDevice);
        if (result != kAnswered)
            continue;
        unsigned device = 2 * channel + unit;
        uint8_t *block = report + kReportBlocks + kBlockSize * device;
        for (int i = 0; i < 256; ++i) {
            block[2 * i] = (uint8_t)identifyWords[i];
            block[2 * i + 1] = (uint8_t)(identifyWords[i] >> 8);
        }
        report[kReportDevices + device] = 1;
    }
}

uint32_t FeroltDeviceIoControl(const struct DIOCParameters *params)
{
    switch (params->dwIoControlCode) {
    case DIOC_OPEN:
    case DIOC_CLOSEHANDLE:
        return 0;
    case kDiocIdentify: {
        uint8_t *report = (uint8_t *)params->lpvOutBuffer;
        if (!report)
            return ERROR_INVALID_PARAMETER;
        for (unsigned channel = 0; channel < 4; ++channel)
            ProbeChannel(report, channel);
        return 0;
    }
    default:
        return ERROR_NOT_SUPPORTED;
    }
}
