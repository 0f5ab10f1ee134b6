// The structured-exception guard around foreign code: faults are caught and
// the thread's exception chain is left as it was, whatever happened inside.
#include <gtest/gtest.h>

#include <stdexcept>

#include "frame/fault_guard_win32.h"
#include "support.h"

namespace {

void* ChainHead() {
    void* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

// Out of line and through a volatile pointer, so the compiler cannot see
// the fault coming and drop the write.
__attribute__((noinline)) void WriteToAddressZero(void*) {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 42;
}

__attribute__((noinline)) void Recurse(int depth) {
    volatile char pad[64];
    pad[0] = static_cast<char>(depth);
    if (depth > 0) Recurse(depth - 1);
    if (depth == 3) WriteToAddressZero(nullptr);
    (void)pad[0];
}

TEST(FaultGuard, CatchesAWriteToAddressZero) {
    void* head = ChainHead();
    EXPECT_FALSE(qm::RunGuarded(WriteToAddressZero, nullptr));
    EXPECT_EQ(ChainHead(), head);
    // The thread goes on normally, and the guard works again.
    EXPECT_FALSE(qm::Guarded([] { Recurse(10); }));
    EXPECT_EQ(ChainHead(), head);
}

TEST(FaultGuard, NormalReturnAndLocalsIntact) {
    void* head = ChainHead();
    // volatile: what the callee did before the fault must be in memory.
    volatile int calls = 0;
    volatile int keep = 1234;
    EXPECT_TRUE(qm::Guarded([&] { calls = calls + 1; }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(qm::Guarded([&] {
        calls = calls + 1;
        WriteToAddressZero(nullptr);
        calls = calls + 1;  // never reached
    }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(keep, 1234);
    EXPECT_EQ(ChainHead(), head);
}

TEST(FaultGuard, OtherStructuredExceptionsAreCaughtToo) {
    EXPECT_FALSE(qm::Guarded([] { RaiseException(0xE0000001, 0, 0, nullptr); }));
    EXPECT_FALSE(qm::Guarded([] { RaiseException(EXCEPTION_INT_DIVIDE_BY_ZERO, EXCEPTION_NONCONTINUABLE, 0, nullptr); }));
}

TEST(FaultGuard, NestedGuardsCatchAtTheInnermost) {
    void* head = ChainHead();
    bool inner = true;
    EXPECT_TRUE(qm::Guarded([&] { inner = qm::RunGuarded(WriteToAddressZero, nullptr); }));
    EXPECT_FALSE(inner);
    EXPECT_EQ(ChainHead(), head);
}

TEST(FaultGuard, CppExceptionsPassThroughAndRestoreTheChain) {
    void* head = ChainHead();
    EXPECT_THROW(qm::Guarded([] { throw std::runtime_error("out"); }), std::runtime_error);
    EXPECT_EQ(ChainHead(), head);
    // A fault after a C++ exception still lands in a guard, not a stale frame.
    EXPECT_FALSE(qm::RunGuarded(WriteToAddressZero, nullptr));
    EXPECT_EQ(ChainHead(), head);
}

}  // namespace

namespace {

LONG g_overflowsSeenOutside = 0;

LONG WINAPI ContinueAfterStackOverflow(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) return EXCEPTION_CONTINUE_SEARCH;
    ++g_overflowsSeenOutside;
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

// A thread whose stack overflowed has lost its guard page: the guard must
// not resume it but let the exception go on to the handlers outside.
TEST(FaultGuard, LetsAStackOverflowPass) {
    void* head = ChainHead();
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(ContinueAfterStackOverflow);
    g_overflowsSeenOutside = 0;
    // Continuable, so the filter outside can resume right after the raise.
    EXPECT_TRUE(qm::Guarded([] { RaiseException(EXCEPTION_STACK_OVERFLOW, 0, 0, nullptr); }));
    SetUnhandledExceptionFilter(previous);
    EXPECT_EQ(g_overflowsSeenOutside, 1);
    EXPECT_EQ(ChainHead(), head);
}
