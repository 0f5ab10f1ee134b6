/*
 * qmComm.dll: game-configuration script runner and shared services of the
 * game-management suite. 32-bit Windows, __stdcall, ANSI text in the system
 * code page (log lines are GBK, code page 936).
 *
 * One-byte boolean results: only the low byte of the 32-bit result is
 * defined, so they are declared unsigned char here.
 */
#ifndef QMCOMM_H
#define QMCOMM_H

#include <stddef.h> /* wchar_t */

#ifdef __cplusplus
extern "C" {
#endif

#ifndef QMCOMM_API
#define QMCOMM_API __declspec(dllimport)
#endif

/* Receives each progress line of a script run; the text is valid only
 * during the call. */
typedef void(__stdcall *QmLogCallback)(const char *line);

/* The string list that GetIPList fills: Append adds one text and returns
 * nonzero on success. */
typedef struct QmStringList QmStringList;
struct QmStringList {
    int(__stdcall *Append)(QmStringList *self, const char *text);
};

/* Runs a game-configuration script. gameDir is given with a trailing
 * backslash (its last character is dropped); any text may be null. */
QMCOMM_API void __stdcall RunGameCfg(const char *gameDir, const char *gameExe, const char *scriptFile,
                                     const char *virtualCdCmd, QmLogCallback log);

/* 1 when the file begins with the container kind mark, else 0. */
QMCOMM_API unsigned char __stdcall IsCryptScript(const char *path);

/* Enciphers text under the pass phrase key (CAST-256, CFB-8, key from
 * SHA-1) into dest as Base64 text: dest holds 4 * ceil(strlen(text) / 3)
 * + 1 bytes. Null key or text counts as empty. 1 on success, 0 on failure. */
QMCOMM_API unsigned char __stdcall EncryptBuf(const char *key, const char *text, char *dest);

/* Deciphers the Base64 text of EncryptBuf into dest, up to the first zero
 * byte of the result: dest holds 3 * (strlen(text) / 4) + 1 bytes. */
QMCOMM_API unsigned char __stdcall DecryptBuf(const char *key, const char *text, char *dest);

/* MD5 digest of a file's content, or of the bytes of a short string (one
 * length byte, then the bytes), as 32 lower-case hex digits. The text
 * belongs to the library and stays valid until the same thread asks for
 * another digest. A file that cannot be read gives the digest of empty
 * input. */
QMCOMM_API const char *__stdcall GetFileMD5(const unsigned char *path);
QMCOMM_API const char *__stdcall GetStringMD5(const unsigned char *text);

/* Receives each folder that DelDirectory is about to empty, ending with a
 * backslash. */
typedef void(__stdcall *QmFolderCallback)(const char *path);

/* Deletes a folder with everything below it; callback may be null. Drive and
 * share roots are refused in every spelling, and links are removed, never
 * followed. */
QMCOMM_API void __stdcall DelDirectory(const char *path, QmFolderCallback callback);

/* Bytes held by what the pattern finds (e.g. "D:\Games\Race\*.*") and
 * by everything below its plain folders; 0 when nothing is found. */
QMCOMM_API long long __stdcall GetDirSize(const char *pattern);

/* Starts program (a file name; a bare name is searched for) with arguments
 * appended after one blank, and waits until it has ended. 1 when it was
 * started and has ended, 0 when it could not start (GetLastError tells why). */
QMCOMM_API int __stdcall RunAndWait(const char *program, const char *arguments);

/* Asks Windows to log off, shut down or restart (the flags of ExitWindowsEx).
 * 1 when Windows accepted the request, else 0 (GetLastError tells why). */
QMCOMM_API int __stdcall WinExit(unsigned int flags);

/* The platform's message box (MessageBoxIndirectA), with the library's own
 * icons: the style's icon bits MB_ICONHAND, MB_ICONQUESTION,
 * MB_ICONEXCLAMATION and MB_ICONASTERISK show group icons 1 to 4 of
 * qmComm.dll instead of the system's; every other style flag (buttons,
 * MB_TOPMOST, MB_SETFOREGROUND, MB_RIGHT, ...) applies as given. The
 * system beep for the icon sounds first. owner is a window handle (HWND) or
 * null; caption null gives the platform's default caption. Returns the
 * identifier of the button that closed the box (IDOK, IDYES, ...), or 0 when
 * the box could not be shown. */
QMCOMM_API int __stdcall MsgBox(void *owner, const char *text, const char *caption, unsigned int style);

/* The shell's folder browser (SHBrowseForFolderA), file-system folders only.
 * owner is a window handle (HWND) or null; title (ANSI, may be null) is
 * shown above the tree.
 * root is UTF-16, not ANSI: the folder at the top of the tree, in any form
 * the desktop folder's display-name parser accepts (such as L"D:\\Games");
 * null, or a name that cannot be parsed, shows the whole desktop.
 * path: a buffer of at least 260 bytes holding a zero-terminated ANSI path;
 * when it names an existing folder, the browser opens with that folder
 * selected. Returns 1 and the chosen folder's path in path when the user
 * confirms a file-system folder, else 0 with path unchanged. Changes the
 * process error mode and the thread's OLE state while the dialog is up and
 * puts both back. */
QMCOMM_API unsigned char __stdcall SelectDirectory(void *owner, const char *title, const wchar_t *root, char *path);

#ifdef __cplusplus
}
#endif

#endif /* QMCOMM_H */
