// GetStringMD5. (GetFileMD5 needs the file system: file_digest_win32.cpp.)
#include "protect/digest_text.h"
#include "protect/md5.h"
#include "protect/portable_exports.h"

extern "C" const char* QM_STDCALL GetStringMD5(const unsigned char* text) {
    // Nothing here can throw; a null pointer reads as the empty string, so
    // the result is never null.
    qm::Md5 md5;
    if (text != nullptr) md5.Update({text + 1, text[0]});
    return qm::FinishIntoThreadText(md5);
}
