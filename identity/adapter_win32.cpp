// GetMacAddress: the hardware address of the first adapter that the IP
// helper library lists. The library is loaded by name for the call, not
// imported: Windows 95 and NT 4 may lack it, and the DLL must load there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/handles_win32.h"
#include "frame/win32.h"
#include "identity/adapter_text.h"
#include "include/qmComm.h"
#include "protect/caller_memory_win32.h"

#include <iptypes.h>

namespace {

static_assert(offsetof(IP_ADAPTER_INFO, AddressLength) == 400 && offsetof(IP_ADAPTER_INFO, Address) == 404);
static_assert(sizeof(IP_ADAPTER_INFO{}.Address) == qm::kMaxHardwareAddress);

using GetAdaptersInfoFn = DWORD(WINAPI*)(PIP_ADAPTER_INFO info, PULONG size);

constexpr ULONG kFirstBufferSize = 5120;

// The adapter list as GetAdaptersInfo writes it. When 5,120 bytes are too
// small (many virtual adapters), it is asked once more with the size it
// named: the first adapter is all that is wanted, and it is there.
bool ReadAdapterList(GetAdaptersInfoFn getAdaptersInfo, std::vector<std::uint8_t>& buffer) {
    ULONG size = kFirstBufferSize;
    buffer.assign(size, 0);
    DWORD error = getAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size);
    if (error == ERROR_BUFFER_OVERFLOW && size > buffer.size()) {
        buffer.assign(size, 0);
        error = getAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size);
    }
    return error == ERROR_SUCCESS && buffer.size() >= sizeof(IP_ADAPTER_INFO);
}

}  // namespace

extern "C" unsigned char __stdcall GetMacAddress(char* dest) {
    if (!dest) return 0;
    try {
        qm::Module iphlpapi(LoadLibraryA("iphlpapi.dll"));
        if (!iphlpapi) return 0;
        auto getAdaptersInfo =
            reinterpret_cast<GetAdaptersInfoFn>(reinterpret_cast<void*>(GetProcAddress(iphlpapi.get(), "GetAdaptersInfo")));
        if (!getAdaptersInfo) return 0;
        std::vector<std::uint8_t> buffer;
        if (!ReadAdapterList(getAdaptersInfo, buffer)) return 0;
        const auto* first = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data());
        const std::string text = qm::HardwareAddressText(first->Address, first->AddressLength);
        return qm::WriteToCaller(dest, text.c_str(), text.size() + 1) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
