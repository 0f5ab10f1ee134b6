// Exports that touch no system service. They are built into the DLL and
// natively, where the host tests call them directly; the calling convention
// matters only in the 32-bit Windows build.
#pragma once

#if defined(_WIN32)
#define QM_STDCALL __stdcall
#else
#define QM_STDCALL
#endif

extern "C" {

// Enciphers text under the pass phrase key into dest as Base64 text with a
// zero byte; dest holds 4 * ceil(strlen(text) / 3) + 1 bytes. A null key or
// text counts as empty. 1 on success, 0 on failure.
unsigned char QM_STDCALL EncryptBuf(const char* key, const char* text, char* dest);

// Deciphers Base64 text into dest, up to the first zero byte of the result,
// with a zero byte; dest holds 3 * (strlen(text) / 4) + 1 bytes.
unsigned char QM_STDCALL DecryptBuf(const char* key, const char* text, char* dest);

// MD5 digest text of the bytes of a short string (length byte, then the
// bytes), in this thread's buffer.
const char* QM_STDCALL GetStringMD5(const unsigned char* text);

}
