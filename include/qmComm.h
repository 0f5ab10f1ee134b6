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

/* The library's own sources are compiled with QMCOMM_BUILD, so that every
 * definition is checked against its declaration here; callers import. */
#ifdef QMCOMM_BUILD
#define QMCOMM_API __declspec(dllexport)
#else
#define QMCOMM_API __declspec(dllimport)
#endif

/* Caller pointers: one rule for every export.
 *
 * Null is always allowed. A null text or short string counts as the empty
 * one (GetFileMD5 and GetStringMD5 then give the digest of empty input;
 * MsgBox shows an empty text), except where an entry below gives null a
 * meaning of its own (MsgBox's caption, SelectDirectory's title and root);
 * a null callback or window handle is not used; a null output
 * buffer (dest, out), string list or SelectDirectory path makes the export
 * write nothing and return its failure value (0, or nothing at all for
 * GetIP and GetgbIP).
 *
 * A pointer that is not null but cannot be used (freed, too short,
 * read-only) is tolerated only where the library writes: every output
 * buffer (dest of EncryptBuf, DecryptBuf, GetDiskID2K, GetDiskID9x and
 * GetMacAddress; out of GetIP and GetgbIP) is written under a guard: a
 * fault there ends the export with its failure value (GetIP and GetgbIP
 * just return), the bytes before the fault written. EncryptBuf and
 * DecryptBuf also read their key and text under a guard. Every other
 * unusable pointer (an input text or short string, a callback, the string
 * list, SelectDirectory's path) is the caller's error: the fault reaches the
 * caller as if its own code had made it. */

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
 * backslash (its last character is dropped); any text may be null.
 * One run at a time per process: a call from a second thread while a run is
 * in progress waits until that run has ended. A log callback may start a
 * nested run on its own thread (it goes ahead at once), but must not wait
 * for a run on another thread, which would wait for the callback. */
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
 * another digest (or the library is unloaded). A file that cannot be read
 * gives the digest of empty input. When the process has no thread-local
 * slot or no memory left for the text, the result is the empty text "".
 * For a file of 32 MiB or more, a helper thread of the library's own
 * faults the pages in ahead of the hashing, which stays on the calling
 * thread (see GetDirSize on helper threads). */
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
 * by everything below its plain folders; 0 when nothing is found. The
 * first eight folders are searched on the calling thread alone; a larger
 * tree then by it and up to three helper threads of the library's own, so
 * that the file system's waits overlap. Other libraries' DllMain see
 * helper threads come and go like any thread; each holds a reference to
 * this library until it has left, so after FreeLibrary the library may stay
 * loaded for a moment. The call never waits for a helper to start (a call
 * from a DllMain is safe). */
QMCOMM_API long long __stdcall GetDirSize(const char *pattern);

/* Starts program (a file name; a bare name is searched for) with arguments
 * appended after one blank, and waits until it has ended. 1 when it was
 * started and has ended, 0 when it could not start (GetLastError tells why). */
QMCOMM_API int __stdcall RunAndWait(const char *program, const char *arguments);

/* Asks Windows to log off, shut down or restart (the flags of ExitWindowsEx).
 * 1 when Windows accepted the request, else 0 (GetLastError tells why). */
QMCOMM_API int __stdcall WinExit(unsigned int flags);

/* The suite's fixed port number at index 0 to 6 (48361, 48362, 48265,
 * 48266, 48367, 48368, 48369), or 0 for any other index. */
QMCOMM_API int __stdcall GetPort(int index);

/* Appends this computer's IPv4 addresses as dotted text, in the order of the
 * host lookup of its own name, through list->Append; entries already in the
 * list stay. 1 when all were appended; 0 for a null list, when the sockets
 * library, the host name or the lookup fails, or when Append returns 0
 * (the addresses appended before it stay). */
QMCOMM_API unsigned char __stdcall GetIPList(QmStringList *list);

/* Writes the address that stands for this computer into out (256 bytes) as
 * a short string: one length byte, then the text, no zero byte. The first
 * address beginning with "192.168." or "10." in the lookup's order, else the
 * first address; length 0 when there is none. */
QMCOMM_API void __stdcall GetIP(unsigned char *out);

/* Writes the broadcast form of address (a short string, only its dots
 * matter) into out (256 bytes, may be address itself) as a short string:
 * "192.168.1.23" gives "192.168.1.255", or "192.168.255.255" when
 * twoOctets is nonzero; with too few dots the result is "255" or
 * "255.255". Cut to 255 bytes. */
QMCOMM_API void __stdcall GetgbIP(unsigned char *out, const unsigned char *address, unsigned char twoOctets);

/* The serial number of the first physical drive (0 to 4) that opens, through
 * the disk driver's SMART identify request (Windows NT family): all 20
 * characters, blanks included, into dest (21 bytes) with a zero byte. 1 when
 * written; 0 when no drive opens or the first that opens does not answer
 * (dest untouched). */
QMCOMM_API unsigned char __stdcall GetDiskID2K(char *dest);

/* The serial number of the first IDE device that answers, read through the
 * library's own Windows 9x driver: folder (a short string ending in a
 * backslash) receives the driver file Ferolt.vxd for the call, which is
 * deleted again. Trailing blanks are dropped (one blank stays of an all-blank
 * number); dest (21 bytes) gets the text and a zero byte, empty when the
 * driver reports no device. 1 when the driver answered, else 0 (dest
 * untouched). Runs the process at real-time priority during each of up to
 * ten attempts and gives it back its class afterwards. */
QMCOMM_API unsigned char __stdcall GetDiskID9x(const unsigned char *folder, char *dest);

/* The hardware address of the first adapter that the IP helper lists, as
 * upper-case hex pairs joined by "-" ("00-0C-29-AB-0F-01"), into dest (24
 * bytes) with a zero byte; empty for an adapter without an address. 1 when
 * written; 0 when the IP helper is missing or fails (dest untouched). */
QMCOMM_API unsigned char __stdcall GetMacAddress(char *dest);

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
