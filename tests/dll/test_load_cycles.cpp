// A host that loads the library for each use and frees it again, all day:
// a copy of qmComm.dll (this program's own import stays loaded, so the copy
// really goes each time) is loaded, used and freed 1,000 times, and the
// process holds no more committed private memory than after the first few
// cycles, and no more handles than the one a load the runtime still loses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "process_usage.h"
#include "support.h"

using namespace qmtest;

namespace {

template <typename F>
F Export(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Loads the copy, calls what keeps state of its own in the runtime (the
// per-thread digest text, the cipher, a script run) and frees it. False
// when something did not load or answer.
bool UseOnce(const std::string& copy, const std::string& script, std::string* failure) {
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
        CollectedLines().clear();
        run("C:\\qmtest\\", "C:\\qmtest\\game.exe", script.c_str(), "", CollectLine);
        if (CollectedLines().empty() || CollectedLines().back() != "脚本执行完毕！") {
            *failure = "the script run did not end: " +
                       (CollectedLines().empty() ? std::string("no lines") : ToUtf8(CollectedLines().back()));
            ok = false;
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

constexpr int kCycles = 1000;

TEST(LoadCycles, ThousandLoadsAndFreesLeaveNothingBehind) {
    ScratchFolder folder("load-cycles");
    const std::string copy = folder / "qmCycle.dll";
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\qmComm.dll").c_str(), copy.c_str(), FALSE));
    const std::string script = folder / "cfg.txt";
    WriteBytes(script, "set gamepath = C:\\qmtest\r\nsleep 0\r\n");

    std::string failure;
    // The first cycles settle what the process sets up once (the loader's
    // own tables, the heap's first blocks).
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(UseOnce(copy, script, &failure)) << failure;
    const ProcessUsage before = CurrentUsage();
    for (int i = 0; i < kCycles; ++i) ASSERT_TRUE(UseOnce(copy, script, &failure)) << "cycle " << i << ": " << failure;
    const ProcessUsage after = CurrentUsage();
    std::printf("after 1,000 cycles: handles %lu -> %lu, committed private memory %llu -> %llu KB\n", before.handles,
                after.handles, before.committedPrivate / 1024, after.committedPrivate / 1024);

    // A leak of 256 bytes a cycle would show as 256 KB.
    EXPECT_LE(after.committedPrivate, before.committedPrivate + 256 * 1024)
        << "committed private memory grew by " << (after.committedPrivate - before.committedPrivate) / 1024
        << " KB over 1,000 cycles";
    // One handle a load is still lost, and known: the static runtime's
    // unwinder makes a lock (a semaphore) when it registers the module's
    // unwind tables and never closes it. Anything more fails here.
    EXPECT_LE(after.handles, before.handles + kCycles + 2) << "handles " << before.handles << " -> " << after.handles;
}

}  // namespace
