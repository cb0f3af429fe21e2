// run_command: starts the command line read from standard input (one line, UTF-8) exactly as
// given, the way winget and Installed apps start a registered uninstall command
// (CreateProcessW with the whole line), waits for it and ends with its exit code. For the
// installer check under Wine, whose own command line would quote the line again.
// Exit status: the command's, or 255 when it could not be started.
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <string>

int wmain() {
    std::string line;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, stdin)) line += buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    int count = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), (int)line.size(), nullptr, 0);
    if (line.empty() || count <= 0) {
        fprintf(stderr, "run_command: no command line on standard input\n");
        return 255;
    }
    std::wstring command((size_t)count + 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.c_str(), (int)line.size(), &command[0], count);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        fprintf(stderr, "run_command: CreateProcessW failed (%lu)\n", GetLastError());
        return 255;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)code;
}
