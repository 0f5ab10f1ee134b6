// GetStringMD5. (GetFileMD5 reads files: file_digest_win32.cpp.)
#include "include/qmComm.h"
#include "protect/digest_text.h"

extern "C" const char* __stdcall GetStringMD5(const unsigned char* text) { return qm::ShortStringDigestText(text); }
