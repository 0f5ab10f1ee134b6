// A host that loads the library for each use and frees it again, all day:
// a copy of qmComm.dll (this program's own import stays loaded, so the copy
// really goes each time) is loaded, used and freed 1,000 times, and the
// process holds no more committed private memory, no more handles and no
// fewer free TLS slots than after the first few cycles.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "process_usage.h"
#include "support.h"

using namespace qmtest;

namespace {

template <typename F>
F Export(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A script run and the last line it must log.
struct ScriptRun {
    std::string script, lastLine;
};

// Loads the copy, calls what keeps state of its own in the runtime (the
// per-thread digest text, the cipher, script runs, an exception thrown and
// caught inside) and frees it. False when something did not load or answer.
bool UseOnce(const std::string& copy, const std::vector<ScriptRun>& runs, std::string* failure) {
    HMODULE module = LoadLibraryA(copy.c_str());
    if (!module) {
        *failure = "LoadLibrary failed, error " + std::to_string(GetLastError());
        return false;
    }
    auto stringMd5 = Export<decltype(&GetStringMD5)>(module, "GetStringMD5");
    auto encrypt = Export<decltype(&EncryptBuf)>(module, "EncryptBuf");
    auto decrypt = Export<decltype(&DecryptBuf)>(module, "DecryptBuf");
    auto run = Export<decltype(&RunGameCfg)>(module, "RunGameCfg");
    bool ok = stringMd5 && encrypt && decrypt && run;
    if (!ok) {
        *failure = "an export is missing from the copy";
    } else if (const char* digest = stringMd5(reinterpret_cast<const unsigned char*>("\x03" "abc"));
               !digest || std::strcmp(digest, "900150983cd24fb0d6963f7d28e17f72") != 0) {
        *failure = "GetStringMD5 answered wrongly";
        ok = false;
    } else if (char cipher[64], plain[64];
               !encrypt("key", "text", cipher) || !decrypt("key", cipher, plain) || std::strcmp(plain, "text") != 0) {
        *failure = "EncryptBuf and DecryptBuf did not give the text back";
        ok = false;
    } else {
        for (const ScriptRun& r : runs) {
            CollectedLines().clear();
            run("C:\\qmtest\\", "C:\\qmtest\\game.exe", r.script.c_str(), "", CollectLine);
            if (CollectedLines().empty() || CollectedLines().back() != r.lastLine) {
                *failure = "the script run ended with " +
                           (CollectedLines().empty() ? std::string("no lines") : ToUtf8(CollectedLines().back()));
                ok = false;
            }
        }
    }
    if (!FreeLibrary(module)) {
        *failure = "FreeLibrary failed";
        ok = false;
    }
    if (GetModuleHandleA(copy.c_str())) {
        *failure = "the copy stayed loaded";
        ok = false;
    }
    return ok;
}

// How many TLS slots the process can still take.
int FreeTlsSlots() {
    std::vector<DWORD> taken;
    for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(slot);
    for (DWORD slot : taken) TlsFree(slot);
    return static_cast<int>(taken.size());
}

constexpr int kCycles = 1000;

TEST(LoadCycles, ThousandLoadsAndFreesLeaveNothingBehind) {
    ScratchFolder folder("load-cycles");
    const std::string copy = folder / "qmCycle.dll";
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\qmComm.dll").c_str(), copy.c_str(), FALSE));
    WriteBytes(folder / "cfg.txt", "set gamepath = C:\\qmtest\r\nsleep 0\r\n");
    // A container whose record tag is wrong: reading it throws inside.
    WriteBytes(folder / "broken.dat", ContainerRecord("Main", "Scripts", "sleep 1", 0x01000112));
    const std::vector<ScriptRun> runs = {{folder / "cfg.txt", "脚本执行完毕！"}, {folder / "broken.dat", "加载脚本文件失败！"}};

    std::string failure;
    // The first cycles settle what the process sets up once (the loader's
    // own tables, the heap's first blocks).
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(UseOnce(copy, runs, &failure)) << failure;
    const ProcessUsage before = CurrentUsage();
    const int slotsBefore = FreeTlsSlots();
    for (int i = 0; i < kCycles; ++i) ASSERT_TRUE(UseOnce(copy, runs, &failure)) << "cycle " << i << ": " << failure;
    const ProcessUsage after = CurrentUsage();
    const int slotsAfter = FreeTlsSlots();
    std::printf("after 1,000 cycles: handles %lu -> %lu, committed private memory %llu -> %llu KB, "
                "free TLS slots %d -> %d\n",
                before.handles, after.handles, before.committedPrivate / 1024, after.committedPrivate / 1024,
                slotsBefore, slotsAfter);

    // A slot lost a load ends the process after about 1,080 loads.
    EXPECT_EQ(slotsAfter, slotsBefore);
    // A leak of 256 bytes a cycle would show as 256 KB.
    EXPECT_LE(after.committedPrivate, before.committedPrivate + 256 * 1024)
        << "committed private memory grew by " << (after.committedPrivate - before.committedPrivate) / 1024
        << " KB over 1,000 cycles";
    // A handle lost a load shows as 1,000; the static runtime's locks
    // (semaphores) are the ones to watch, the unwinder's made at every load
    // and the emulated TLS's made by the first exception. The margin is for
    // a handle the system may open once, not per load.
    EXPECT_LE(after.handles, before.handles + 2)
        << "handles " << before.handles << " -> " << after.handles;
}

}  // namespace
