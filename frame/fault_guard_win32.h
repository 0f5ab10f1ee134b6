// Catches faults (access violations and other structured exceptions) raised
// inside foreign code the library calls: a COM server, the shell, a
// companion library. The compiler offers no __try on this target, so the
// guard puts a structured exception frame of its own on the thread's FS:[0]
// chain; its handler unwinds the frames above it and resumes after the
// guarded call.
//
// Limits, which callers must keep in mind:
// - A fault skips the C++ destructors of whatever ran inside the guarded
//   call, so keep owners of resources outside it.
// - C++ exceptions thrown inside pass through the guard unchanged (the frame
//   is off the chain by then). This holds only for table-driven (DWARF)
//   unwinding, which never walks FS:[0]; the build refuses SJLJ and SEH
//   exception models below.
// - A stack overflow is not caught: the thread has lost its guard page, and
//   resuming would fault again with nothing left to stop it. It passes on to
//   the handlers outside the guard.
// - Everything else is caught and resumed after, also exceptions the callee
//   meant for handlers of its own further out; only guard calls into code
//   that is not supposed to raise any.
// - 32-bit x86 only: the frame lives on the FS:[0] chain.
#pragma once

#if defined(__USING_SJLJ_EXCEPTIONS__) || defined(__SEH__) || !defined(__i386__)
#error "the fault guard is written for 32-bit x86 with DWARF unwinding only"
#endif

#include <exception>
#include <utility>

namespace qm {

// Runs fn(context); false when a structured exception was raised inside and
// caught, true when fn returned normally.
bool RunGuarded(void (*fn)(void* context), void* context);

template <typename F>
bool Guarded(F&& f) {
    struct Call {
        F* f;
        std::exception_ptr error;
    } call{&f, nullptr};
    // C++ exceptions must not unwind through the guard's own frame.
    bool returned = RunGuarded(
        [](void* p) {
            auto* c = static_cast<Call*>(p);
            try {
                (*c->f)();
            } catch (...) {
                c->error = std::current_exception();
            }
        },
        &call);
    if (call.error) std::rethrow_exception(call.error);
    return returned;
}

}  // namespace qm
