/*
 * Starts a second program and lets a test wait for it or kill it. Windows uses CreateProcessW and
 * keeps a process HANDLE; POSIX uses posix_spawn and keeps a pid. Either one lands in handle_,
 * which stays No_Process when the start fails, so Started() guards every later call. Wait sets
 * ended_ once the child has been reaped, which stops Kill and the destructor from ending or
 * reaping it a second time.
 */
#include "tests/support/child_process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

#ifdef _WIN32

std::string Program_Beside_This_One(const std::string& name) {
    // 32768 wide characters hold the longest extended-length path; GetModuleFileNameW returns the
    // count it wrote, and resize cuts the buffer to that count.
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return Utf8_Path(fs::path(self).parent_path() / Path_Of(name + ".exe"));
}

Child_Process::Child_Process(const std::string& program,
                             const std::vector<std::string>& arguments) {
    // Each word, the program included, is wrapped in double quotes so that a space inside it stays
    // part of one argument.
    std::wstring line = L"\"" + Path_Of(program).wstring() + L"\"";
    for (const std::string& argument : arguments)
        line += L" \"" + Path_Of(argument).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return;
    CloseHandle(process.hThread);
    handle_ = reinterpret_cast<std::intptr_t>(process.hProcess);
}

Child_Process::~Child_Process() {
    if (!Started()) return;
    if (!ended_) Kill();
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

int Child_Process::Wait() {
    if (!Started()) return -1;
    const HANDLE process = reinterpret_cast<HANDLE>(handle_);
    WaitForSingleObject(process, INFINITE);
    ended_ = true;
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return -1;
    return static_cast<int>(code);
}

void Child_Process::Kill() {
    if (!Started() || ended_) return;
    // A killed child then reports exit code 255 through Wait.
    TerminateProcess(reinterpret_cast<HANDLE>(handle_), 255);
    Wait();
}

#else

std::string Program_Beside_This_One(const std::string& name) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return Utf8_Path(self.parent_path() / name);
}

Child_Process::Child_Process(const std::string& program,
                             const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into words, which must outlive the posix_spawn call; the list ends with a null
    // pointer as execve requires.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return;
    handle_ = pid;
}

Child_Process::~Child_Process() {
    if (Started() && !ended_) Kill();
}

int Child_Process::Wait() {
    if (!Started()) return -1;
    int status = 0;
    // waitpid is retried when a signal interrupts it (EINTR); any other error returns -1 and
    // leaves ended_ unset.
    while (waitpid(static_cast<pid_t>(handle_), &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Child_Process::Kill() {
    if (!Started() || ended_) return;
    kill(static_cast<pid_t>(handle_), SIGKILL);
    Wait();
}

#endif
