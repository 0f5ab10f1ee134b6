// GetFileMD5. The file is read through read-only mappings, one view at a
// time, never copied: a file larger than the free address space of a 32-bit
// process, or larger than 4 GiB, still gets its true digest.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "frame/fault_guard_win32.h"
#include "frame/handles_win32.h"
#include "frame/platform_win32.h"
#include "frame/thread_text_win32.h"
#include "frame/win32.h"
#include "include/qmComm.h"
#include "protect/digest_text.h"
#include "protect/md5.h"

namespace {

struct ViewTraits {
    using type = const void*;
    static const void* Invalid() { return nullptr; }
    static void Close(const void* view) { ::UnmapViewOfFile(view); }
};
using MappedView = qm::Unique<ViewTraits>;

// A multiple of the allocation granularity (64 KiB on every Windows), so
// every view starts at a valid offset; small enough to find room even in a
// crowded 32-bit address space.
constexpr std::uint64_t kViewSize = std::uint64_t(64) << 20;
static_assert(kViewSize % (64 * 1024) == 0);

// Files from this size on have their pages faulted in by a helper thread,
// ahead of the hashing on the caller's thread: a page fault costs about as
// much as hashing half a page, and the helper takes them on another
// processor. Below it, starting the thread costs more than it saves.
constexpr std::uint64_t kTouchFrom = std::uint64_t(32) << 20;
constexpr std::size_t kPageSize = 4096;

// The helper: touches one byte a page of each view offered to it, until
// the view is withdrawn. The caller never waits for it to start, only for
// it to leave a view it is touching; the last of the two to let go frees it.
class PageToucher {
public:
    static PageToucher* Start() {
        PageToucher* toucher = nullptr;
        try {
            toucher = new PageToucher();
        } catch (...) {
            return nullptr;
        }
        if (!toucher->wake_ || !toucher->touched_ || !qm::StartHelperThread(&Run, toucher)) {
            delete toucher;
            return nullptr;
        }
        return toucher;
    }

    void Offer(const std::uint8_t* view, std::size_t length) {
        view_ = view;
        length_ = length;
        ResetEvent(touched_.get());
        state_.store(kOffered);  // publishes the view
        SetEvent(wake_.get());
    }

    // Afterwards the helper does not read the view: it may be unmapped.
    void Withdraw() {
        leave_.store(true);
        LONG was = kOffered;
        if (!state_.compare_exchange_strong(was, kIdle) && was == kTouching)
            WaitForSingleObject(touched_.get(), INFINITE);
        state_.store(kIdle);
        leave_.store(false);
    }

    // The caller lets go; the helper leaves when it next wakes.
    void Stop() {
        stop_.store(true);
        SetEvent(wake_.get());
        Release();
    }

private:
    enum : LONG { kIdle, kOffered, kTouching, kTouched };

    PageToucher()
        : wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)), touched_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

    void Release() {
        if (holders_.fetch_sub(1) == 1) delete this;
    }

    static void Run(void* context) {
        auto* self = static_cast<PageToucher*>(context);
        while (WaitForSingleObject(self->wake_.get(), INFINITE) == WAIT_OBJECT_0 && !self->stop_.load()) {
            LONG offered = kOffered;
            if (!self->state_.compare_exchange_strong(offered, kTouching)) continue;
            const volatile std::uint8_t* bytes = self->view_;
            const std::size_t length = self->length_;
            // A page that cannot be read ends the touching of this view;
            // the hashing meets it too, and answers for it.
            qm::Guarded([&] {
                for (std::size_t at = 0; at < length && !self->leave_.load(std::memory_order_relaxed); at += kPageSize)
                    (void)bytes[at];
            });
            self->state_.store(kTouched);
            SetEvent(self->touched_.get());
        }
        self->Release();
    }

    qm::UniqueKernelHandle wake_, touched_;
    const std::uint8_t* view_ = nullptr;
    std::size_t length_ = 0;
    std::atomic<LONG> state_{kIdle};
    std::atomic<bool> leave_{false}, stop_{false};
    std::atomic<LONG> holders_{2};
};

struct StopToucher {
    void operator()(PageToucher* toucher) const { toucher->Stop(); }
};

// Withdraws a view from the helper before the view is unmapped.
class OfferedView {
public:
    OfferedView(PageToucher* toucher, const std::uint8_t* view, std::size_t length) : toucher_(toucher) {
        if (toucher_) toucher_->Offer(view, length);
    }
    ~OfferedView() {
        if (toucher_) toucher_->Withdraw();
    }
    OfferedView(const OfferedView&) = delete;
    OfferedView& operator=(const OfferedView&) = delete;

private:
    PageToucher* toucher_;
};

// Feeds the whole content of the file; false when it cannot be read whole.
// GetFileSize rather than GetFileSizeEx, which Windows 9x lacks.
bool FeedFile(const std::string& path, qm::Md5& md5) {
    qm::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return false;
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(file.get(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    const std::uint64_t size = std::uint64_t(high) << 32 | low;
    // An empty file cannot be mapped, and there is nothing to feed.
    if (size == 0) return true;

    // Sized as measured: a writer that grows the file meanwhile does not
    // change what is digested; one that shrank it makes the mapping fail.
    qm::UniqueKernelHandle mapping(CreateFileMappingA(file.get(), nullptr, PAGE_READONLY, high, low, nullptr));
    if (!mapping) return false;
    const std::unique_ptr<PageToucher, StopToucher> toucher(size >= kTouchFrom ? PageToucher::Start() : nullptr);
    for (std::uint64_t offset = 0; offset < size; offset += kViewSize) {
        const SIZE_T length = SIZE_T(std::min(kViewSize, size - offset));
        MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, DWORD(offset >> 32), DWORD(offset), length));
        if (!view) return false;
        // A page that cannot be read (a network file truncated by another
        // machine, removed media, a disk error) raises an in-page error
        // right here, inside the library: it counts as an unreadable file.
        const auto* bytes = static_cast<const std::uint8_t*>(view.get());
        const OfferedView offered(toucher.get(), bytes, length);
        if (!qm::Guarded([&] { md5.Update({bytes, length}); })) return false;
    }
    return true;
}

}  // namespace

extern "C" const char* __stdcall GetFileMD5(const unsigned char* path) {
    // Any failure shows as the digest of empty input, a file that could be
    // read only in part included.
    qm::Md5 md5;
    try {
        if (path != nullptr && !FeedFile(std::string(reinterpret_cast<const char*>(path) + 1, path[0]), md5))
            md5 = qm::Md5{};
    } catch (...) {
        md5 = qm::Md5{};
    }
    char* digest = qm::ThreadText();
    if (!digest) return "";
    qm::FinishDigestText(md5, digest);
    return digest;
}
