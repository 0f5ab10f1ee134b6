/*
 * Gives each thread a buffer that is made on first use and kept in the module's own TLS slot, and
 * also on one shared two-way list guarded by g_lock. StartThreadTexts must run first; a thread's
 * detach frees its own buffer, and the unload frees whatever is left, then the slot and the lock.
 */
#include "frame/thread_text_win32.h"

#include <new>

#include "frame/handles_win32.h"
#include "frame/win32.h"

namespace qm {

namespace {

// Every buffer handed out, linked both ways: a thread that ends unlinks its
// own, the unload frees those of threads still running.
struct Text {
    Text* previous = nullptr;
    Text* next = nullptr;
    char bytes[kThreadTextSize] = {};
};

// TLS_OUT_OF_INDEXES also means not started or already ended, so ThreadText and EndThreadText then
// do nothing.
DWORD g_slot = TLS_OUT_OF_INDEXES;
RecursiveLock* g_lock = nullptr;
Text* g_texts = nullptr;

void Unlink(Text* text) {
    if (text->previous) text->previous->next = text->next;
    else g_texts = text->next;
    if (text->next) text->next->previous = text->previous;
}

}  // namespace

char* ThreadText() {
    if (g_slot == TLS_OUT_OF_INDEXES) return nullptr;
    auto* text = static_cast<Text*>(TlsGetValue(g_slot));
    if (!text) {
        text = new (std::nothrow) Text;
        if (!text) return nullptr;
        {
            RecursiveLock::Held held(*g_lock);
            text->next = g_texts;
            if (g_texts) g_texts->previous = text;
            g_texts = text;
        }
        TlsSetValue(g_slot, text);
    }
    return text->bytes;
}

void StartThreadTexts() {
    g_lock = new (std::nothrow) RecursiveLock;
    // The slot is taken only once the lock exists, so a valid slot means g_lock is non-null
    // whenever ThreadText or EndThreadText locks it.
    if (g_lock) g_slot = TlsAlloc();
}

void EndThreadText() {
    if (g_slot == TLS_OUT_OF_INDEXES) return;
    auto* text = static_cast<Text*>(TlsGetValue(g_slot));
    if (!text) return;
    // The slot is cleared before the delete, so a later ThreadText on this thread makes a new
    // buffer instead of returning the freed one.
    TlsSetValue(g_slot, nullptr);
    {
        RecursiveLock::Held held(*g_lock);
        Unlink(text);
    }
    delete text;
}

void EndAllThreadTexts() {
    // Takes no lock: this runs at unload, when no other code of the module runs.
    while (g_texts) {
        Text* text = g_texts;
        Unlink(text);
        delete text;
    }
    if (g_slot != TLS_OUT_OF_INDEXES) TlsFree(g_slot);
    g_slot = TLS_OUT_OF_INDEXES;
    delete g_lock;
    g_lock = nullptr;
}

}  // namespace qm
