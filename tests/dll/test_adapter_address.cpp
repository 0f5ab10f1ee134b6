// GetMacAddress. Unpatched it reads what Wine's IP helper reports; with
// qmComm.dll's GetProcAddress import patched, GetAdaptersInfo is the
// test's own and answers as chosen. LoadLibraryA and FreeLibrary are
// recorded on the way to the system.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "import_hook.h"
#include "support.h"

#include <iphlpapi.h>

using namespace qmtest;

namespace {

// This is null when qmComm.dll is not loaded. Then every ImportPatch below finds no slot, and
// SetUp stops the test.
HMODULE Library() { return GetModuleHandleA("qmComm.dll"); }

// Formats bytes as upper-case hex pairs joined by hyphens. For example, {0x00, 0x0C} gives
// "00-0C", and a length of 0 gives "".
std::string Text(const BYTE* address, UINT length) {
    std::string text;
    char pair[3];
    for (UINT i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", address[i]);
        if (i) text += '-';
        text += pair;
    }
    return text;
}

TEST(RealAdapters, TheFirstAdapterWineReports) {
    // Room for many adapters, so that one call tells.
    std::vector<BYTE> buffer(64 * 1024);
    ULONG size = static_cast<ULONG>(buffer.size());
    const DWORD error = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    char dest[32];
    std::memset(dest, 0xCC, sizeof dest);
    const unsigned char result = GetMacAddress(dest);
    if (error != ERROR_SUCCESS) {
        EXPECT_EQ(result, 0) << "GetAdaptersInfo itself failed with " << error;
        return;
    }
    const auto* first = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data());
    const std::string expected = Text(first->Address, first->AddressLength);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(std::string(dest), expected);
    // The byte after the terminating zero must still hold the 0xCC fill, so nothing was written
    // past the text.
    EXPECT_EQ(dest[expected.size() + 1], '\xCC');
}

// ---- Chosen answers -----------------------------------------------------------

// One answer of GetAdaptersInfo: its result, the size it names, and the
// adapters' addresses it writes on success.
struct Answer {
    DWORD result;
    ULONG size;
    std::vector<std::vector<BYTE>> adapters;
    // ~0u means the record keeps the length of its own bytes. Any other value overrides the first
    // record's AddressLength only.
    UINT firstLength = ~0u;  // AddressLength of the first record, when not its address size
};

// State shared between the fakes and the tests, reset in SetUp and between cases. calls indexes
// answers, and sizesGiven records *size at every call. loaded holds what LoadLibraryA returned for
// iphlpapi.dll. freed and lookedUpIn record the modules passed in.
struct AdapterScene {
    bool noLibrary = false;
    bool noFunction = false;
    std::vector<Answer> answers;
    std::vector<ULONG> sizesGiven;
    int calls = 0;
    HMODULE loaded = nullptr;
    int loads = 0;
    std::vector<HMODULE> freed;
    std::vector<HMODULE> lookedUpIn;
};
AdapterScene g_adapters;
// Set in SetUp so that the fakes, which are plain functions, can reach the originals they forward
// to.
ImportPatch* g_loadPatch = nullptr;
ImportPatch* g_freePatch = nullptr;
ImportPatch* g_procPatch = nullptr;

DWORD WINAPI FakeGetAdaptersInfo(PIP_ADAPTER_INFO info, PULONG size) {
    g_adapters.sizesGiven.push_back(size ? *size : 0);
    // Answers are consumed in order. A null size or a call beyond the listed answers fails the
    // test.
    if (!size || static_cast<size_t>(g_adapters.calls) >= g_adapters.answers.size()) {
        ADD_FAILURE() << "an unexpected call";
        return ERROR_INVALID_PARAMETER;
    }
    const Answer& answer = g_adapters.answers[g_adapters.calls++];
    if (answer.result != ERROR_SUCCESS) {
        *size = answer.size;
        return answer.result;
    }
    // The whole buffer as named is ours to write: a short one breaks here.
    auto* bytes = reinterpret_cast<BYTE*>(info);
    // The 0x5A fill covers every byte *size claims. Records then lie back to back from the start
    // of the buffer and are chained by Next, with the last one ending the chain.
    std::memset(bytes, 0x5A, *size);
    auto* records = info;
    for (size_t i = 0; i < answer.adapters.size(); ++i) {
        IP_ADAPTER_INFO& record = records[i];
        std::memset(&record, 0, sizeof record);
        record.Next = i + 1 < answer.adapters.size() ? &records[i + 1] : nullptr;
        record.AddressLength = static_cast<UINT>(answer.adapters[i].size());
        std::memcpy(record.Address, answer.adapters[i].data(), answer.adapters[i].size());
        record.Type = MIB_IF_TYPE_ETHERNET;
    }
    if (answer.firstLength != ~0u) records[0].AddressLength = answer.firstLength;
    return ERROR_SUCCESS;
}

HMODULE WINAPI FakeLoadLibraryA(LPCSTR name) {
    // Only iphlpapi.dll, matched without regard to case, is counted and may be refused. Every load
    // reaching the system is forwarded through the saved original.
    const bool helper = name && lstrcmpiA(name, "iphlpapi.dll") == 0;
    if (helper) ++g_adapters.loads;
    if (helper && g_adapters.noLibrary) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    HMODULE module = g_loadPatch->Original<decltype(&LoadLibraryA)>()(name);
    if (helper) g_adapters.loaded = module;
    return module;
}

BOOL WINAPI FakeFreeLibrary(HMODULE module) {
    // Every module is recorded, including any that qmComm.dll frees for other reasons, and each is
    // then really freed.
    g_adapters.freed.push_back(module);
    return g_freePatch->Original<decltype(&FreeLibrary)>()(module);
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
    // IS_INTRESOURCE keeps ordinal lookups, whose name is not a string, away from strcmp. Only
    // GetAdaptersInfo by name is answered by the fake.
    if (!IS_INTRESOURCE(name) && std::strcmp(name, "GetAdaptersInfo") == 0) {
        g_adapters.lookedUpIn.push_back(module);
        if (g_adapters.noFunction) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(FakeGetAdaptersInfo));
    }
    return g_procPatch->Original<decltype(&GetProcAddress)>()(module, name);
}

class Adapters : public ::testing::Test {
protected:
    // As members, the patches are applied before SetUp runs and restored in reverse order when
    // each test's fixture is destroyed.
    ImportPatch load{Library(), "kernel32.dll", "LoadLibraryA", reinterpret_cast<void*>(FakeLoadLibraryA)};
    ImportPatch release{Library(), "kernel32.dll", "FreeLibrary", reinterpret_cast<void*>(FakeFreeLibrary)};
    ImportPatch proc{Library(), "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(FakeGetProcAddress)};
    char dest[32];

    void SetUp() override {
        g_adapters = AdapterScene{};
        g_loadPatch = &load;
        g_freePatch = &release;
        g_procPatch = &proc;
        std::memset(dest, 0xCC, sizeof dest);
        // If any patch did not take, calls would reach the system, so the test stops here.
        ASSERT_TRUE(load.Took() && release.Took() && proc.Took());
    }

    // The IP helper was loaded once, asked in that module, and freed once.
    void ExpectLoadedAndFreed() {
        EXPECT_EQ(g_adapters.loads, 1);
        ASSERT_NE(g_adapters.loaded, nullptr);
        EXPECT_EQ(g_adapters.lookedUpIn, std::vector<HMODULE>{g_adapters.loaded});
        EXPECT_EQ(g_adapters.freed, std::vector<HMODULE>{g_adapters.loaded});
    }

    // Checks that dest still holds 0xCC from index from to its end.
    bool DestUntouched(size_t from = 0) const {
        for (size_t i = from; i < sizeof dest; ++i)
            if (dest[i] != '\xCC') return false;
        return true;
    }
};

TEST_F(Adapters, AddressTextOfTheFirstRecord) {
    struct Case { std::vector<std::vector<BYTE>> adapters; std::string text; };
    const std::vector<Case> cases = {
        {{{0x00, 0x0C, 0x29, 0xAB, 0x0F, 0x01}}, "00-0C-29-AB-0F-01"},
        {{{0x02, 0x00, 0x4C, 0x4F, 0x4F, 0x50, 0xfe, 0x0a}}, "02-00-4C-4F-4F-50-FE-0A"},
        {{{}}, ""},
        // Several adapters: the first listed counts, whatever follows.
        {{{0xAA, 0xBB, 0xCC, 0x00, 0x11, 0x22}, {0x00, 0x50, 0x56, 0xC0, 0x00, 0x08}}, "AA-BB-CC-00-11-22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_adapters = AdapterScene{};
        // The size of 0 is never read on success, because the fake writes it only with an error.
        g_adapters.answers = {{ERROR_SUCCESS, 0, c.adapters}};
        std::memset(dest, 0xCC, sizeof dest);
        ASSERT_EQ(GetMacAddress(dest), 1);
        // Compares the text together with its terminating zero. The empty address expects just the
        // zero.
        EXPECT_EQ(std::string(dest, c.text.size() + 1), c.text + '\0');
        EXPECT_TRUE(DestUntouched(c.text.size() + 1));
        // Exactly one call, made with a first buffer of 5120 bytes.
        EXPECT_EQ(g_adapters.sizesGiven, std::vector<ULONG>{5120});
        ExpectLoadedAndFreed();
    }
}

TEST_F(Adapters, ARecordClaimingMoreThanEightBytesGivesEight) {
    // The first record claims 200 bytes but holds 8. The output is 8 pairs: 16 digits and 7
    // hyphens make 23 characters, the zero sits at index 23, and the fill must start at 24.
    g_adapters.answers = {{ERROR_SUCCESS, 0, {{1, 2, 3, 4, 5, 6, 7, 8}}, 200}};
    ASSERT_EQ(GetMacAddress(dest), 1);
    EXPECT_EQ(std::string(dest), "01-02-03-04-05-06-07-08");
    EXPECT_TRUE(DestUntouched(24));
}

TEST_F(Adapters, AnErrorGivesZero) {
    // The 5120 here is only written back to *size; the test expects a single call and an untouched
    // dest.
    g_adapters.answers = {{ERROR_NO_DATA, 5120, {}}};
    EXPECT_EQ(GetMacAddress(dest), 0);
    EXPECT_TRUE(DestUntouched());
    EXPECT_EQ(g_adapters.calls, 1);
    ExpectLoadedAndFreed();
}

TEST_F(Adapters, TooSmallIsAskedOnceMoreWithTheSizeNamed) {
    // The overflow answer names 9000 bytes, and the second call must be given exactly that size.
    // The second answer's first record then counts.
    g_adapters.answers = {{ERROR_BUFFER_OVERFLOW, 9000, {}},
                          {ERROR_SUCCESS, 0, {{0x00, 0x0C, 0x29, 0xAB, 0x0F, 0x01}, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}}}};
    ASSERT_EQ(GetMacAddress(dest), 1);
    EXPECT_EQ(std::string(dest), "00-0C-29-AB-0F-01");
    EXPECT_EQ(g_adapters.sizesGiven, (std::vector<ULONG>{5120, 9000}));
    ExpectLoadedAndFreed();
}

TEST_F(Adapters, TooSmallTwiceGivesZero) {
    // There is only one retry: a second overflow ends with 0 after two calls, and the library is
    // still freed.
    g_adapters.answers = {{ERROR_BUFFER_OVERFLOW, 9000, {}}, {ERROR_BUFFER_OVERFLOW, 12000, {}}};
    EXPECT_EQ(GetMacAddress(dest), 0);
    EXPECT_TRUE(DestUntouched());
    EXPECT_EQ(g_adapters.calls, 2);
    ExpectLoadedAndFreed();
}

TEST_F(Adapters, NoLibraryOrNoFunctionGivesZero) {
    // A failed load stops before any lookup, and nothing is freed.
    g_adapters.noLibrary = true;
    EXPECT_EQ(GetMacAddress(dest), 0);
    EXPECT_TRUE(DestUntouched());
    EXPECT_EQ(g_adapters.loads, 1);
    EXPECT_TRUE(g_adapters.lookedUpIn.empty());
    EXPECT_TRUE(g_adapters.freed.empty());

    // The scene is reset so the second half counts from zero. A missing function still frees the
    // loaded module, and GetAdaptersInfo is never called.
    g_adapters = AdapterScene{};
    g_adapters.noFunction = true;
    EXPECT_EQ(GetMacAddress(dest), 0);
    EXPECT_TRUE(DestUntouched());
    EXPECT_EQ(g_adapters.calls, 0);
    ExpectLoadedAndFreed();
}

}  // namespace
