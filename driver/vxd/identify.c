/* Ferolt.vxd: W32_DEVICEIOCONTROL of the disk-identify driver, as
 * GetDiskID9x calls it. Freestanding i386 code: no C library, no VMM
 * service; the control procedure in ferolt.asm calls
 * ferolt_device_io_control with the DIOCParameters of the request.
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
 * Every wait is bounded by POLL_LIMIT reads of the status register, so an
 * absent channel, a device that never clears BSY or never delivers data
 * costs at most a few such waits and never hangs the system. Interrupts are
 * masked from the command to the end of the data transfer, so that the
 * system's own IDE driver does not run in between; the device's completion
 * interrupt is acknowledged by the status reads and reaches the system's
 * handler, spurious, afterwards.
 */

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;

struct DIOCParameters {
    u32 Internal1;
    u32 VMHandle;
    u32 Internal2;
    u32 dwIoControlCode;
    u32 lpvInBuffer;
    u32 cbInBuffer;
    u32 lpvOutBuffer;
    u32 cbOutBuffer;
    u32 lpcbBytesReturned;
    u32 lpoOverlapped;
    u32 hDevice;
    u32 tagProcess;
};

enum {
    DIOC_OPEN = 0,
    DIOC_IDENTIFY = 1,
    DIOC_CLOSEHANDLE = 0xFFFFFFFFu,

    ERROR_NOT_SUPPORTED = 50,
    ERROR_INVALID_PARAMETER = 87,
};

/* The identify report that GetDiskID9x reads. */
enum {
    REPORT_CHANNELS = 0,
    REPORT_DEVICES = 4,
    REPORT_BLOCKS = 12,
    BLOCK_SIZE = 512,
};

/* ATA command block registers, relative to the channel's base port. */
enum {
    REG_DATA = 0,
    REG_DEVICE = 6,
    REG_STATUS = 7,  /* read */
    REG_COMMAND = 7, /* write */
};

enum {
    STATUS_BSY = 0x80,
    STATUS_DRQ = 0x08,
    STATUS_ERR = 0x01,
    FLOATING_BUS = 0xFF,

    CMD_IDENTIFY_DEVICE = 0xEC,
    CMD_IDENTIFY_PACKET_DEVICE = 0xA1,
};

/* Status reads per wait: about a tenth of a second on ISA-speed ports. */
#define POLL_LIMIT 100000u

static const u16 channel_base[4] = {0x1F0, 0x170, 0x1E8, 0x168};

/* The identify words of the device being read, copied to the report only
 * when all 256 arrived. */
static u16 identify_words[256];

static inline u8 port_in8(u16 port)
{
    u8 value;
    __asm__ volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

static inline u16 port_in16(u16 port)
{
    u16 value;
    __asm__ volatile("inw %w1, %w0" : "=a"(value) : "Nd"(port));
    return value;
}

static inline void port_out8(u16 port, u8 value)
{
    __asm__ volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

static inline u32 interrupts_mask(void)
{
    u32 flags;
    __asm__ volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
    return flags;
}

static inline void interrupts_restore(u32 flags)
{
    __asm__ volatile("pushl %0\n\tpopfl" : : "r"(flags) : "memory", "cc");
}

/* Four status reads: the 400 ns that a device may take to show its status
 * after a write to the device or command register. Returns the last. */
static u8 settle(u16 base)
{
    u8 status = 0;
    for (int i = 0; i < 4; ++i)
        status = port_in8(base + REG_STATUS);
    return status;
}

/* Waits until BSY clears. 1 when it did, 0 on the floating bus or after
 * POLL_LIMIT reads. */
static int wait_not_busy(u16 base)
{
    for (u32 n = 0; n < POLL_LIMIT; ++n) {
        u8 status = port_in8(base + REG_STATUS);
        if (status == FLOATING_BUS)
            return 0;
        if (!(status & STATUS_BSY))
            return 1;
    }
    return 0;
}

/* Waits until BSY clears with DRQ or ERR set. The status, or 0 on the
 * floating bus or after POLL_LIMIT reads. */
static u8 wait_data_or_error(u16 base)
{
    for (u32 n = 0; n < POLL_LIMIT; ++n) {
        u8 status = port_in8(base + REG_STATUS);
        if (status == FLOATING_BUS)
            return 0;
        if (!(status & STATUS_BSY) && (status & (STATUS_DRQ | STATUS_ERR)))
            return status;
    }
    return 0;
}

enum { NO_ANSWER, ANSWERED, ABORTED };

/* Sends an identify command to the selected device and reads its data into
 * identify_words. */
static int identify(u16 base, u8 command)
{
    if (!wait_not_busy(base))
        return NO_ANSWER;
    u32 flags = interrupts_mask();
    int result = NO_ANSWER;
    port_out8(base + REG_COMMAND, command);
    u8 status = settle(base);
    if (status != 0 && status != FLOATING_BUS) {
        status = wait_data_or_error(base);
        if (status & STATUS_ERR) {
            result = ABORTED;
        } else if (status & STATUS_DRQ) {
            for (int i = 0; i < 256; ++i)
                identify_words[i] = port_in16(base + REG_DATA);
            port_in8(base + REG_STATUS);
            result = ANSWERED;
        }
    }
    interrupts_restore(flags);
    return result;
}

static void probe_channel(u8 *report, unsigned channel)
{
    u16 base = channel_base[channel];
    for (unsigned unit = 0; unit < 2; ++unit) {
        port_out8(base + REG_DEVICE, (u8)(0xA0 | unit << 4));
        if (settle(base) == FLOATING_BUS)
            continue;
        report[REPORT_CHANNELS + channel] = 1;
        int result = identify(base, CMD_IDENTIFY_DEVICE);
        if (result == ABORTED)
            result = identify(base, CMD_IDENTIFY_PACKET_DEVICE);
        if (result != ANSWERED)
            continue;
        unsigned device = 2 * channel + unit;
        u8 *block = report + REPORT_BLOCKS + BLOCK_SIZE * device;
        for (int i = 0; i < 256; ++i) {
            block[2 * i] = (u8)identify_words[i];
            block[2 * i + 1] = (u8)(identify_words[i] >> 8);
        }
        report[REPORT_DEVICES + device] = 1;
    }
}

u32 ferolt_device_io_control(const struct DIOCParameters *params)
{
    switch (params->dwIoControlCode) {
    case DIOC_OPEN:
    case DIOC_CLOSEHANDLE:
        return 0;
    case DIOC_IDENTIFY: {
        u8 *report = (u8 *)params->lpvOutBuffer;
        if (!report)
            return ERROR_INVALID_PARAMETER;
        for (unsigned channel = 0; channel < 4; ++channel)
            probe_channel(report, channel);
        return 0;
    }
    default:
        return ERROR_NOT_SUPPORTED;
    }
}
