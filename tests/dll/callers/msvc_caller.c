/* A caller built the Microsoft way: clang for i686-pc-windows-msvc, linked
 * by lld-link against qmComm.lib and the system's import libraries, without
 * a C runtime. It calls exports through its import table, checks what they
 * give and prints one line a check; the exit code is the number of the
 * first check that failed, 0 when all passed. */
#include "qmComm.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *data, unsigned long size,
                                              unsigned long *written, void *overlapped);

static unsigned int failed;
static unsigned int checks;
static int logLines;

static int SameText(const char *a, const char *b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

static void Say(const char *text) {
    unsigned long length = 0, written;
    while (text[length]) ++length;
    WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

static void Check(int passed, const char *what) {
    ++checks;
    Say(passed ? "ok   " : "FAIL ");
    Say(what);
    Say("\n");
    if (!passed && !failed) failed = checks;
}

static void __stdcall CountLine(const char *line) {
    (void)line;
    ++logLines;
}

void __cdecl Start(void) {
    static const unsigned char abc[] = {3, 'a', 'b', 'c'};
    char enciphered[64], deciphered[64];

    Check(GetPort(0) == 48361 && GetPort(7) == 0, "GetPort");
    Check(SameText(GetStringMD5(abc), "900150983cd24fb0d6963f7d28e17f72"), "GetStringMD5");
    Check(EncryptBuf("pass", "qmComm", enciphered) == 1 && DecryptBuf("pass", enciphered, deciphered) == 1 &&
              SameText(deciphered, "qmComm"),
          "EncryptBuf and DecryptBuf");
    Check(IsCryptScript("C:\\no-such-folder\\script.dat") == 0, "IsCryptScript");
    /* Banner and "script missing": two lines through a __stdcall callback. */
    RunGameCfg("C:\\no-such-game\\", "C:\\no-such-game\\game.exe", "missing.txt", "", CountLine);
    Check(logLines == 2, "RunGameCfg");
    ExitProcess(failed);
}
