// GetStringMD5. (GetFileMD5 reads files: file_digest_win32.cpp.)
#include "frame/thread_text_win32.h"
#include "include/qmComm.h"
#include "protect/digest_text.h"

// The digest text is written straight into this thread's buffer, so the two sizes must match.
static_assert(qm::kThreadTextSize == qm::kDigestTextSize);

extern "C" const char* __stdcall GetStringMD5(const unsigned char* text) {
    char* digest = qm::ThreadText();
    // Without a thread buffer the caller gets an empty string, not a digest.
    if (!digest) return "";
    qm::ShortStringDigestText(text, digest);
    return digest;
}
