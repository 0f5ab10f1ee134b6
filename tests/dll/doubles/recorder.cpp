// Stand-in for the programs that scripts start (a game's setup, the
// virtual-drive tool, the registry editor). It records how it was started
// in "<its own file name>.record" beside itself:
//   cmd=<its command line>
//   cwd=<its current directory>
//   show=<the show state it was given, or "-" when none was>
// The record is written last, after a pause of QMTEST_CHILD_DELAY
// milliseconds, and appears whole (written aside, then renamed): a record
// that exists proves the program ran to its end. With QMTEST_COPY_ARG set,
// the file named by its last argument is first copied there, which is how
// tests keep the temporary file handed to the registry editor.
#include <windows.h>

#include <string>

namespace {

std::string Environment(const char* name) {
    char buffer[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return length < sizeof buffer ? std::string(buffer, length) : std::string();
}

std::string LastArgument(const std::string& commandLine) {
    if (!commandLine.empty() && commandLine.back() == '"') {
        size_t open = commandLine.rfind('"', commandLine.size() - 2);
        return open == std::string::npos ? std::string() : commandLine.substr(open + 1, commandLine.size() - open - 2);
    }
    size_t blank = commandLine.rfind(' ');
    return blank == std::string::npos ? std::string() : commandLine.substr(blank + 1);
}

}  // namespace

int main() {
    std::string delay = Environment("QMTEST_CHILD_DELAY");
    if (!delay.empty()) Sleep(static_cast<DWORD>(std::stoul(delay)));

    std::string commandLine = GetCommandLineA();
    std::string copyTo = Environment("QMTEST_COPY_ARG");
    if (!copyTo.empty()) CopyFileA(LastArgument(commandLine).c_str(), copyTo.c_str(), FALSE);

    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof cwd, cwd);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    std::string show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? std::to_string(startup.wShowWindow) : "-";
    std::string record = "cmd=" + commandLine + "\r\ncwd=" + cwd + "\r\nshow=" + show + "\r\n";

    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string target = std::string(self) + ".record";
    std::string part = target + ".part";
    HANDLE file = CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileExA(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
