// Long use and many threads. LongUse calls each export that returns by
// itself 10,000 times and reads the process's handles and committed private
// memory before and after: a host calls the library for hours. Threads
// calls each export but RunGameCfg and the dialogs from four threads at
// once and compares every answer with the single-threaded one: none of them
// keeps shared state. The inputs and the patched system calls are in
// endurance_scene.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "endurance_scene.h"
#include "process_usage.h"

using namespace qmtest;

namespace {

using Call = std::string (EnduranceScene::*)(int thread, int variant) const;

// Each export with the answers its four variants must give; an empty
// answer is checked only for staying the same.
struct Export {
    const char* name;
    Call call;
    std::vector<std::string> answers;
    bool startsProcess = false;
};

constexpr int kVariants = 4;
const std::string kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";
const std::string kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";

const std::vector<Export>& Exports() {
    static const std::vector<Export> exports = {
        {"IsCryptScript", &EnduranceScene::IsCryptScriptCall, {"0", "1", "0", "1"}},
        {"EncryptBuf", &EnduranceScene::EncryptBufCall, {}},
        {"DecryptBuf", &EnduranceScene::DecryptBufCall,
         {"1 text 0 中文", "1 text 1 中文", "1 text 2 中文", "1 text 3 中文"}},
        {"GetFileMD5", &EnduranceScene::GetFileMD5Call, {kEmptyMd5, kAbcMd5, kEmptyMd5, kAbcMd5}},
        {"GetStringMD5", &EnduranceScene::GetStringMD5Call, {kEmptyMd5, "", "", ""}},
        {"DelDirectory", &EnduranceScene::DelDirectoryCall, {"0 3", "0 3", "0 3", "0 3"}},
        {"GetDirSize", &EnduranceScene::GetDirSizeCall, {"3210", "3200", "10", "0"}},
        {"RunAndWait", &EnduranceScene::RunAndWaitCall, {"1", "1", "1", "1"}, true},
        {"GetPort", &EnduranceScene::GetPortCall, {"0", "48361", "48362", "48265"}},
        {"GetIPList", &EnduranceScene::GetIPListCall,
         {"1 172.16.0.5;192.168.1.23;10.0.0.1;", "", "", ""}},
        {"GetIP", &EnduranceScene::GetIPCall, {"\x0c" "192.168.1.23", "", "", ""}},
        {"GetgbIP", &EnduranceScene::GetgbIPCall,
         {"\x0c" "172.16.0.255", "\x0f" "192.168.255.255", "\x0a" "10.0.0.255", "\x0e" "172.16.255.255"}},
        {"GetDiskID2K", &EnduranceScene::GetDiskID2KCall, {"1 WD-WCAV12345678     ", "", "", ""}},
        {"GetDiskID9x", &EnduranceScene::GetDiskID9xCall, {"1 WD-WCAV12345678", "", "", ""}},
        {"GetMacAddress", &EnduranceScene::GetMacAddressCall, {}},
    };
    return exports;
}

// The answers of one thread's inputs, called one after another, checked
// against the known ones.
std::vector<std::string> Baseline(const EnduranceScene& scene, const Export& e, int thread) {
    std::vector<std::string> answers;
    for (int v = 0; v < kVariants; ++v) {
        answers.push_back((scene.*e.call)(thread, v));
        if (v < static_cast<int>(e.answers.size()) && !e.answers[v].empty()) {
            EXPECT_EQ(ToUtf8(answers.back()), ToUtf8(e.answers[v])) << e.name << " variant " << v;
        }
    }
    return answers;
}

// A leak of a few dozen bytes a call shows over 10,000 calls.
constexpr std::uint64_t kMemoryMargin = 256 * 1024;
constexpr DWORD kHandleMargin = 2;

// Usage before the calls, and when they began.
struct Start {
    ProcessUsage usage = CurrentUsage();
    DWORD ticks = GetTickCount();
};

void ExpectNoGrowth(const char* what, int calls, const Start& start) {
    const ProcessUsage before = start.usage, after = CurrentUsage();
    std::printf("%-26s %5d calls, %6lu ms: handles %lu -> %lu, committed private memory %llu -> %llu KB\n", what,
                calls, GetTickCount() - start.ticks, before.handles, after.handles, before.committedPrivate / 1024,
                after.committedPrivate / 1024);
    EXPECT_LE(after.handles, before.handles + kHandleMargin) << what;
    EXPECT_LE(after.committedPrivate, before.committedPrivate + kMemoryMargin) << what;
}

// ---- long use -------------------------------------------------------------------

// Calls that start a program run fewer times: each start costs Wine a new
// process, a tenth of a second or more on a busy machine.
constexpr int kCalls = 10000;
constexpr int kProcessCalls = 100;

class LongUse : public ::testing::Test {
protected:
    EnduranceScene scene{1};
    void SetUp() override { ASSERT_TRUE(scene.Ready()); }
};

TEST_F(LongUse, EveryExportThatReturnsByItself) {
    for (const Export& e : Exports()) {
        const std::vector<std::string> answers = Baseline(scene, e, 0);
        // A second round settles what the first use of a system service
        // sets up once for the process.
        Baseline(scene, e, 0);
        const Start start;
        const int calls = e.startsProcess ? kProcessCalls : kCalls;
        int wrong = 0;
        for (int i = 0; i < calls; ++i)
            if ((scene.*e.call)(0, i % kVariants) != answers[i % kVariants]) ++wrong;
        ExpectNoGrowth(e.name, calls, start);
        EXPECT_EQ(wrong, 0) << e.name << ": answers changed over " << calls << " calls";
    }
}

TEST_F(LongUse, ScriptRuns) {
    for (bool withProcesses : {false, true}) {
        const std::string log = scene.RunGameCfgCall(withProcesses);
        ASSERT_NE(log.find("成功复制"), std::string::npos) << ToUtf8(log);
        ASSERT_EQ(log.find("失败"), std::string::npos) << ToUtf8(log);
        if (withProcesses) {
            ASSERT_NE(log.find("成功执行 Regedit 导入注册表内容"), std::string::npos) << ToUtf8(log);
            ASSERT_NE(scene.RegistryValueWritten(), "");
        }
        scene.RunGameCfgCall(withProcesses);
        const Start start;
        const int calls = withProcesses ? kProcessCalls : kCalls;
        int changed = 0;
        for (int i = 0; i < calls; ++i)
            if (scene.RunGameCfgCall(withProcesses) != log) ++changed;
        ExpectNoGrowth(withProcesses ? "RunGameCfg (with programs)" : "RunGameCfg", calls, start);
        EXPECT_EQ(changed, 0) << "runs whose log differed from the first, of " << calls;
    }
}

// ---- threads -------------------------------------------------------------------

constexpr int kThreads = 4;
constexpr int kThreadCalls = 1000;
constexpr int kThreadProcessCalls = 10;

struct Worker {
    const EnduranceScene* scene;
    const Export* e;
    int thread;
    int calls;
    const std::vector<std::string>* expected;
    HANDLE start;
    int wrong;
    std::string firstWrong;

    static DWORD WINAPI Run(void* self) {
        auto* w = static_cast<Worker*>(self);
        WaitForSingleObject(w->start, INFINITE);
        // Each thread a step ahead of the one before: at any moment the
        // threads ask for different answers, so one that reached another
        // thread's call shows.
        for (int i = 0; i < w->calls; ++i) {
            const int variant = (i + w->thread) % kVariants;
            const std::string answer = (w->scene->*w->e->call)(w->thread, variant);
            if (answer == (*w->expected)[variant]) continue;
            if (!w->wrong++) w->firstWrong = answer;
        }
        return 0;
    }
};

class Threads : public ::testing::Test {
protected:
    EnduranceScene scene{kThreads};
    void SetUp() override { ASSERT_TRUE(scene.Ready()); }
};

TEST_F(Threads, FourAtOnceAnswerAsOneAlone) {
    std::vector<Export> exports = Exports();
    exports.push_back({"WinExit", &EnduranceScene::WinExitCall, {"1", "1", "1", "1"}});
    for (const Export& e : exports) {
        std::vector<std::vector<std::string>> expected;
        for (int t = 0; t < kThreads; ++t) expected.push_back(Baseline(scene, e, t));

        HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(start, nullptr);
        std::vector<Worker> workers;
        for (int t = 0; t < kThreads; ++t)
            workers.push_back({&scene, &e, t, e.startsProcess ? kThreadProcessCalls : kThreadCalls, &expected[t], start, 0, {}});
        std::vector<HANDLE> threads;
        for (Worker& w : workers) threads.push_back(CreateThread(nullptr, 0, &Worker::Run, &w, 0, nullptr));
        SetEvent(start);
        WaitForMultipleObjects(kThreads, threads.data(), TRUE, INFINITE);
        for (HANDLE h : threads) CloseHandle(h);
        CloseHandle(start);

        for (const Worker& w : workers)
            EXPECT_EQ(w.wrong, 0) << e.name << ", thread " << w.thread << ": first wrong answer \""
                                  << ToUtf8(w.firstWrong) << "\", alone it was \"" << ToUtf8((*w.expected)[0]) << "\"";
    }
}

}  // namespace
