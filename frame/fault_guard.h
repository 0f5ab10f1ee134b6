// Catches faults (access violations and other structured exceptions) raised
// inside foreign code the library calls: a COM server, the shell, a
// companion library. The compiler offers no __try on this target, so the
// guard puts a structured exception frame of its own on the thread's FS:[0]
// chain; its handler unwinds the frames above it and resumes after the
// guarded call.
//
// A fault skips the C++ destructors of whatever ran inside the guarded call,
// so keep owners of resources outside it. C++ exceptions thrown inside pass
// through the guard unchanged (the frame is off the chain by then).
#pragma once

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
