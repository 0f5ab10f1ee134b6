// GetDirSize: the bytes held by the entries a pattern finds, and by
// everything below those of them that are plain folders.
//
// The time goes to opening, searching and closing each folder, each a
// round trip to the file system (under Wine, to its server), hardly to the
// processor. A large tree is therefore searched by a few threads at once:
// the calling thread starts alone and brings in helpers only once the tree
// has shown itself to be large, so that a small folder costs no thread.
// The total does not depend on the order of the searches.
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "frame/handles_win32.h"
#include "frame/platform_win32.h"
#include "frame/win32.h"
#include "include/qmComm.h"

namespace qm {

namespace {

// Only a folder whose attribute word is exactly "directory" is entered: a
// read-only, hidden, system or archived folder, and any link, adds just its
// own reported size. So do folders whose names begin with a dot.
bool IsEnteredFolder(const WIN32_FIND_DATAA& entry) {
    return entry.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY && entry.cFileName[0] != '.';
}

// One search: the sizes of the entries the pattern finds (unsigned, so a
// sum past the signed range wraps instead of being undefined), and the
// patterns of the folders to enter, appended to below.
uint64_t SearchOne(const std::string& pattern, const LeadBytes& lead, std::vector<std::string>& below) {
    uint64_t total = 0;
    WIN32_FIND_DATAA entry;
    FindHandle find(FindFirstFileA(pattern.c_str(), &entry));
    if (!find) return 0;
    const std::string folder = FolderPart(pattern, lead);
    do {
        total += (uint64_t{entry.nFileSizeHigh} << 32) | entry.nFileSizeLow;
        if (IsEnteredFolder(entry)) below.push_back(folder + entry.cFileName + "\\*.*");
    } while (FindNextFileA(find.get(), &entry));
    return total;
}

// Searches the caller makes alone before it brings in helpers, and their
// number: four searches under way keep the round trips overlapped; more
// measured no faster.
constexpr int kSearchesAlone = 8;
constexpr int kHelpers = 3;

// What the searching threads share. The caller and every helper thread
// hold it; the last to let go frees it, which may be a helper that starts
// only after the caller has returned.
class SharedWalk {
public:
    static SharedWalk* Start(std::vector<std::string>& pending, const LeadBytes& lead) {
        // Never more counts than patterns: a semaphore's maximum is a LONG.
        if (pending.size() > 0x7FFFFFFF - kHelpers - 1) return nullptr;
        HANDLE ready = CreateSemaphoreA(nullptr, LONG(pending.size()), 0x7FFFFFFF, nullptr);
        if (!ready) return nullptr;
        try {
            return new SharedWalk(ready, pending, lead);
        } catch (...) {
            CloseHandle(ready);
            throw;
        }
    }

    // Brings in up to kHelpers threads; none at all is fine, the caller
    // then finishes alone.
    void StartHelpers() {
        for (int i = 0; i < kHelpers; ++i) {
            {
                // Counted before it runs, so that the wake-up at the end
                // reaches it too; none is started after the end.
                RecursiveLock::Held locked(lock_);
                if (finished_) return;
                ++workers_;
            }
            Hold();
            if (!StartHelperThread(&Helper, this)) {
                Release();
                RecursiveLock::Held locked(lock_);
                --workers_;
                return;
            }
        }
    }

    // Takes patterns until the whole tree is searched; every thread runs
    // this, the caller too.
    void Work() noexcept {
        for (;;) {
            WaitForSingleObject(ready_.get(), INFINITE);
            std::string pattern;
            {
                RecursiveLock::Held locked(lock_);
                if (finished_) return;
                // A count left from patterns dropped after a failure.
                if (pending_.empty()) continue;
                pattern = std::move(pending_.back());
                pending_.pop_back();
                ++busy_;
            }
            std::vector<std::string> below;
            uint64_t size = 0;
            bool ok = true;
            try {
                size = SearchOne(pattern, lead_, below);
            } catch (...) {
                ok = false;
            }
            LONG wake = 0;
            {
                RecursiveLock::Held locked(lock_);
                --busy_;
                total_ += size;
                if (ok) {
                    try {
                        pending_.reserve(pending_.size() + below.size());
                        for (std::string& p : below) pending_.push_back(std::move(p));
                        wake = LONG(below.size());
                    } catch (...) {
                        ok = false;
                    }
                }
                // Out of memory: the total cannot be told, and nothing
                // more is searched.
                if (!ok) {
                    failed_ = true;
                    pending_.clear();
                    wake = 0;
                }
                if (pending_.empty() && busy_ == 0) {
                    finished_ = true;
                    wake = workers_;
                }
            }
            if (wake > 0) ReleaseSemaphore(ready_.get(), wake, nullptr);
        }
    }

    // The total once Work has returned on the caller's thread; false when a
    // search ran out of memory.
    bool Total(uint64_t& total) {
        RecursiveLock::Held locked(lock_);
        total = total_;
        return !failed_;
    }

    void Release() {
        if (InterlockedDecrement(&holders_) == 0) delete this;
    }

private:
    SharedWalk(HANDLE ready, std::vector<std::string>& pending, const LeadBytes& lead)
        : ready_(ready), pending_(std::move(pending)), lead_(lead) {}

    void Hold() { InterlockedIncrement(&holders_); }

    static void Helper(void* walk) {
        static_cast<SharedWalk*>(walk)->Work();
        static_cast<SharedWalk*>(walk)->Release();
    }

    UniqueKernelHandle ready_;  // one count per pending pattern; one per worker once finished
    RecursiveLock lock_;
    std::vector<std::string> pending_;
    const LeadBytes lead_;
    uint64_t total_ = 0;
    int busy_ = 0;  // searches under way
    LONG workers_ = 1;  // the caller and the helpers started
    bool finished_ = false;
    bool failed_ = false;
    LONG holders_ = 1;
};

uint64_t DirSize(const std::string& pattern, const LeadBytes& lead) {
    std::vector<std::string> pending;
    uint64_t total = SearchOne(pattern, lead, pending);
    for (int searched = 1; !pending.empty(); ++searched) {
        if (searched >= kSearchesAlone && pending.size() >= 2) {
            if (SharedWalk* walk = SharedWalk::Start(pending, lead)) {
                walk->StartHelpers();
                walk->Work();
                uint64_t below = 0;
                const bool ok = walk->Total(below);
                walk->Release();
                if (!ok) throw std::bad_alloc();
                return total + below;
            }
        }
        const std::string next = std::move(pending.back());
        pending.pop_back();
        total += SearchOne(next, lead, pending);
    }
    return total;
}

}  // namespace

}  // namespace qm

extern "C" long long __stdcall GetDirSize(const char* pattern) {
    try {
        return static_cast<long long>(qm::DirSize(pattern ? pattern : "", qm::SystemLeadBytes()));
    } catch (...) {
        return 0;
    }
}
