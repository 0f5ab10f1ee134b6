#include "frame/fault_guard_win32.h"

#include <cstddef>
#include <cstdint>

#include "frame/win32.h"

namespace {

// The guard's frame. The first two fields are the system's exception
// registration record; the rest is where to resume after a fault.
struct GuardFrame {
    void* next;
    void* handler;
    uint32_t esp;
    uint32_t ebp;
    uint32_t resumeEip;
};
static_assert(offsetof(GuardFrame, esp) == 8 && offsetof(GuardFrame, ebp) == 12 &&
              offsetof(GuardFrame, resumeEip) == 16);

}  // namespace

extern "C" {

// Registers frame, calls fn(context) and unregisters it again; returns 0, or
// 1 when the handler below resumed it after a fault.
int qm_guarded_call(GuardFrame* frame, void (*fn)(void*), void* context);

// Continues at the frame's resume point with its stack; never returns.
[[noreturn]] void qm_guard_jump(GuardFrame* frame);

EXCEPTION_DISPOSITION __cdecl qm_guard_handler(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context,
                                               void* /*dispatcher*/) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    // Without its guard page the thread cannot take another fault safely.
    if (record->ExceptionCode == EXCEPTION_STACK_OVERFLOW) return ExceptionContinueSearch;
    (void)context;
    // Let every frame above ours clean up, leaving ours on top of the chain,
    // then leave the dispatcher for good. Returning "continue execution"
    // with a changed context would not do: a non-continuable exception
    // refuses it.
    RtlUnwind(establisher, nullptr, record, nullptr);
    qm_guard_jump(static_cast<GuardFrame*>(establisher));
}

}  // extern "C"

// cdecl: frame at 8(%ebp), fn at 12(%ebp), context at 16(%ebp). The callee-
// saved registers are pushed first, so resuming with the saved %esp and
// %ebp restores them through the common epilogue.
asm(R"(
    .text
    .globl _qm_guarded_call
    .def _qm_guarded_call; .scl 2; .type 32; .endef
_qm_guarded_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 8(%ebp), %eax
    movl %esp, 8(%eax)
    movl %ebp, 12(%eax)
    movl $qm_guard_resume, 16(%eax)
    movl $_qm_guard_handler, 4(%eax)
    movl %fs:0, %ecx
    movl %ecx, 0(%eax)
    movl %eax, %fs:0
    pushl 16(%ebp)
    call *12(%ebp)
    addl $4, %esp
    xorl %edx, %edx
    jmp qm_guard_leave
qm_guard_resume:
    movl $1, %edx
qm_guard_leave:
    movl 8(%ebp), %eax
    movl 0(%eax), %ecx
    movl %ecx, %fs:0
    movl %edx, %eax
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .globl _qm_guard_jump
    .def _qm_guard_jump; .scl 2; .type 32; .endef
_qm_guard_jump:
    movl 4(%esp), %eax
    movl 8(%eax), %esp
    movl 12(%eax), %ebp
    jmp *16(%eax)
)");

namespace qm {

bool RunGuarded(void (*fn)(void* context), void* context) {
    GuardFrame frame{};
    return qm_guarded_call(&frame, fn, context) == 0;
}

}  // namespace qm
