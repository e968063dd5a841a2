#pragma once
// Another program started by a test, for faults that only two real processes show: several
// copies of the program at one file, one of them killed.

#include <cstdint>
#include <string>
#include <vector>

// The path of a program built into the same folder as the running test program (".exe" added
// on Windows).
std::string Program_Beside_This_One(const std::string& name);

class Child_Process {
  public:
    // Starts program with the arguments (no quoting inside them is needed on either system);
    // Started() tells whether it runs.
    Child_Process(const std::string& program, const std::vector<std::string>& arguments);
    ~Child_Process(); // kills it if it still runs
    Child_Process(const Child_Process&) = delete;
    Child_Process& operator=(const Child_Process&) = delete;

    bool Started() const { return handle_ != No_Process; }
    // Waits for its end: its exit code, or -1 when it did not end by itself (a signal).
    int Wait();
    // Ends it at once, as a crash or the task manager would: it cleans nothing up.
    void Kill();

  private:
    static constexpr std::intptr_t No_Process = -1;
    std::intptr_t handle_ = No_Process; // a process id or a HANDLE
    bool ended_ = false;
};
