// RAII owners of Win32 resources: release on every path is structural.
#pragma once

#include <utility>

#include "frame/win32.h"

namespace qm {

// Traits: type, Invalid() and Close(value).
template <typename Traits>
class Unique {
public:
    using T = typename Traits::type;

    Unique() = default;
    explicit Unique(T value) : value_(value) {}
    ~Unique() { reset(); }
    Unique(Unique&& other) noexcept : value_(std::exchange(other.value_, Traits::Invalid())) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) {
            reset();
            value_ = std::exchange(other.value_, Traits::Invalid());
        }
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;

    T get() const { return value_; }
    explicit operator bool() const { return value_ != Traits::Invalid(); }
    // For out-parameters: releases what is held and hands out the slot.
    T* put() {
        reset();
        return &value_;
    }
    void reset(T value = Traits::Invalid()) {
        if (value_ != Traits::Invalid()) Traits::Close(value_);
        value_ = value;
    }
    T release() { return std::exchange(value_, Traits::Invalid()); }

private:
    T value_ = Traits::Invalid();
};

struct FileHandleTraits {
    using type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { ::CloseHandle(h); }
};
struct KernelHandleTraits {
    using type = HANDLE;
    static HANDLE Invalid() { return nullptr; }
    static void Close(HANDLE h) { ::CloseHandle(h); }
};
struct FindHandleTraits {
    using type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { ::FindClose(h); }
};
struct RegKeyTraits {
    using type = HKEY;
    static HKEY Invalid() { return nullptr; }
    static void Close(HKEY k) { ::RegCloseKey(k); }
};
struct ModuleTraits {
    using type = HMODULE;
    static HMODULE Invalid() { return nullptr; }
    static void Close(HMODULE m) { ::FreeLibrary(m); }
};

// A file handle (failure value INVALID_HANDLE_VALUE).
using UniqueHandle = Unique<FileHandleTraits>;
// Process, thread, mapping handles (failure value null).
using UniqueKernelHandle = Unique<KernelHandleTraits>;
using FindHandle = Unique<FindHandleTraits>;
using RegKey = Unique<RegKeyTraits>;
using Module = Unique<ModuleTraits>;

// A lock that the thread holding it may take again. A critical section
// rather than std::recursive_mutex: the win32 thread model of the runtime
// has none, and every Windows the library serves has critical sections.
class RecursiveLock {
public:
    RecursiveLock() { ::InitializeCriticalSection(&section_); }
    ~RecursiveLock() { ::DeleteCriticalSection(&section_); }
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    class Held {
    public:
        explicit Held(RecursiveLock& lock) : section_(&lock.section_) { ::EnterCriticalSection(section_); }
        ~Held() { ::LeaveCriticalSection(section_); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        CRITICAL_SECTION* section_;
    };

private:
    CRITICAL_SECTION section_;
};

}  // namespace qm
