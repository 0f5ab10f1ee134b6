// The rule for caller pointers written in include/qmComm.h: null is allowed
// everywhere, and an output buffer that cannot be written makes the export
// fail instead of faulting in the caller's process.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "import_hook.h"
#include "support.h"

using namespace qmtest;

namespace {

// Returns a handle only if qmComm.dll is already mapped in this process; GetModuleHandleA does not
// load it.
HMODULE Library() { return GetModuleHandleA("qmComm.dll"); }

const std::string kEmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

// Counts calls to the folder callback; DelDirectory with a null path must leave it at 0.
int g_folderCalls = 0;
void __stdcall CountFolder(const char*) { ++g_folderCalls; }

// Starts at a known text so the MsgBox case can tell whether the patched dialog ran; RecordBoxText
// keeps the text pointer it was given.
const char* g_boxText = "not called";
// Takes the place of MessageBoxIndirectA in the library's imports, so no dialog opens and the call
// returns IDOK.
int WINAPI RecordBoxText(const MSGBOXPARAMSA* params) {
    g_boxText = params->lpszText;
    return IDOK;
}
// Takes the place of MessageBeep so nothing sounds; TRUE reports success.
BOOL WINAPI SilentBeep(UINT) { return TRUE; }

// A page of its own that reads as zeros and cannot be written.
class ReadOnlyPage {
public:
    // Commits one read-only 4096-byte page; a failed allocation leaves page_ null, which the
    // second test asserts against before use.
    ReadOnlyPage() : page_(static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READONLY))) {}
    // MEM_RELEASE needs a size of 0 and frees the whole allocation, which is why copies are
    // deleted below.
    ~ReadOnlyPage() { VirtualFree(page_, 0, MEM_RELEASE); }
    ReadOnlyPage(const ReadOnlyPage&) = delete;
    ReadOnlyPage& operator=(const ReadOnlyPage&) = delete;
    char* get() const { return page_; }
    // True while every byte of the page still reads as zero, as a fresh commit does.
    bool Untouched() const {
        for (int i = 0; i < 4096; ++i)
            if (page_[i]) return false;
        return true;
    }

private:
    char* page_;
};

// Reads a length-prefixed text: the first byte is the count and the text follows, so
// {3,'2','5','5'} gives "255".
std::string Short(const unsigned char* buffer) { return std::string(reinterpret_cast<const char*>(buffer) + 1, buffer[0]); }

}  // namespace

TEST(CallerPointers, NullIsAllowedWhereverAPointerIsTaken) {
    // Redirects the library's imports so a case that shows a message box or beeps stays silent;
    // Took reports whether each patch was applied.
    ImportPatch box{Library(), "user32.dll", "MessageBoxIndirectA", reinterpret_cast<void*>(RecordBoxText)};
    ImportPatch beep{Library(), "user32.dll", "MessageBeep", reinterpret_cast<void*>(SilentBeep)};
    ASSERT_TRUE(box.Took());
    ASSERT_TRUE(beep.Took());
    // Each case calls with null and checks what the rule promises.
    const struct {
        const char* call;
        std::function<void()> check;
    } cases[] = {
        {"RunGameCfg, every argument", [] { RunGameCfg(nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"RunGameCfg, every text",
         [] {
             // Cleared first so the check sees only the lines of this run; a null script must
             // still log at least one line.
             CollectedLines().clear();
             RunGameCfg(nullptr, nullptr, nullptr, nullptr, CollectLine);
             EXPECT_FALSE(CollectedLines().empty());
         }},
        {"IsCryptScript", [] { EXPECT_EQ(IsCryptScript(nullptr), 0); }},
        {"EncryptBuf, key and text",
         [] {
             // Starts as "x" so the check proves EncryptBuf wrote an empty text.
             char dest[8] = "x";
             EXPECT_EQ(EncryptBuf(nullptr, nullptr, dest), 1);
             EXPECT_STREQ(dest, "");
         }},
        {"EncryptBuf, dest", [] { EXPECT_EQ(EncryptBuf("k", "t", nullptr), 0); }},
        {"DecryptBuf, dest", [] { EXPECT_EQ(DecryptBuf("k", "S541", nullptr), 0); }},
        {"GetFileMD5", [] { EXPECT_EQ(std::string(GetFileMD5(nullptr)), kEmptyDigest); }},
        {"GetStringMD5", [] { EXPECT_EQ(std::string(GetStringMD5(nullptr)), kEmptyDigest); }},
        {"DelDirectory",
         [] {
             g_folderCalls = 0;
             DelDirectory(nullptr, CountFolder);
             DelDirectory(nullptr, nullptr);
             EXPECT_EQ(g_folderCalls, 0);
         }},
        {"GetDirSize", [] { EXPECT_EQ(GetDirSize(nullptr), 0); }},
        {"RunAndWait", [] { EXPECT_EQ(RunAndWait(nullptr, nullptr), 0); }},
        {"GetIPList, list", [] { EXPECT_EQ(GetIPList(nullptr), 0); }},
        {"GetIPList, Append",
         [] {
             // A list whose only field is null, the Append of the case name; GetIPList must still
             // return 0.
             QmStringList list{nullptr};
             EXPECT_EQ(GetIPList(&list), 0);
         }},
        {"GetIP", [] { GetIP(nullptr); }},
        {"GetgbIP, out", [] { GetgbIP(nullptr, reinterpret_cast<const unsigned char*>("\x01" "1"), 0); }},
        {"GetgbIP, address",
         [] {
             unsigned char out[256] = {};
             GetgbIP(out, nullptr, 0);
             EXPECT_EQ(Short(out), "255");
         }},
        {"GetDiskID2K", [] { EXPECT_EQ(GetDiskID2K(nullptr), 0); }},
        {"GetDiskID9x, folder",
         [] {
             // Preset so the check proves a failing call left dest unchanged.
             char dest[21] = "untouched";
             EXPECT_EQ(GetDiskID9x(nullptr, dest), 0);
             EXPECT_STREQ(dest, "untouched");
         }},
        {"GetDiskID9x, dest",
         [] { EXPECT_EQ(GetDiskID9x(reinterpret_cast<const unsigned char*>("\x03" "C:\\"), nullptr), 0); }},
        {"GetMacAddress", [] { EXPECT_EQ(GetMacAddress(nullptr), 0); }},
        {"MsgBox, text",
         [] {
             g_boxText = "not called";
             // A null text reaches the patched dialog as an empty string, and its IDOK comes back
             // as the result.
             EXPECT_EQ(MsgBox(nullptr, nullptr, nullptr, MB_OK), IDOK);
             ASSERT_NE(g_boxText, nullptr);
             EXPECT_STREQ(g_boxText, "");
         }},
        {"SelectDirectory, path", [] { EXPECT_EQ(SelectDirectory(nullptr, nullptr, nullptr, nullptr), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        c.check();
    }
}

TEST(CallerPointers, AnOutputBufferThatCannotBeWrittenIsAFailureNotAFault) {
    ReadOnlyPage page;
    ASSERT_NE(page.get(), nullptr);
    auto out = reinterpret_cast<unsigned char*>(page.get());
    // Where this system has an answer to write, writing it must fail;
    // where it has none, the result is 0 anyway and the page stays.
    char usable[64] = {};
    const struct {
        const char* call;
        std::function<int(char*)> run;
    } writers[] = {
        {"GetMacAddress", [](char* dest) { return int{GetMacAddress(dest)}; }},
        {"GetDiskID2K", [](char* dest) { return int{GetDiskID2K(dest)}; }},
        {"EncryptBuf", [](char* dest) { return int{EncryptBuf("k", "text", dest)}; }},
    };
    // Counts writers that succeed into writable memory; the MAC address and disk ID depend on the
    // machine, so only the cipher is sure to answer.
    int answered = 0;
    for (const auto& w : writers) {
        SCOPED_TRACE(w.call);
        // Each writer runs first into usable, then into the read-only page, where it must return
        // 0.
        if (w.run(usable)) ++answered;
        EXPECT_EQ(w.run(page.get()), 0);
    }
    EXPECT_GE(answered, 1);  // at least the cipher wrote into usable memory

    // GetIP and GetgbIP return no result to check, so the page still being all zero is what shows
    // they wrote nothing into it.
    GetIP(out);
    GetgbIP(out, reinterpret_cast<const unsigned char*>("\x0c" "192.168.1.23"), 0);
    EXPECT_TRUE(page.Untouched());
}
