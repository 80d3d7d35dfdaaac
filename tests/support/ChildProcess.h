// Child processes of a suite: the suite's own executable started afresh (by
// posix_spawn, never a bare fork) in a named role. A fresh process owns none
// of the test's threads, locks or sanitizer state, so what the child does -
// start the archive's helper threads, for one - works on any machine, at any
// load, under every sanitizer.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A role's entry point: its arguments, and the process's exit code as result.
// Its standard output goes to the parent (ChildProcess::ReadLine).
typedef int (*ChildRoleMain)(const std::vector<std::string>& args);

// Declared at namespace scope in a suite: `ChildRole writer("writer", RunWriter);`
struct ChildRole {
    ChildRole(const char* name, ChildRoleMain run);
};

// Called first by the suites' main: when argv asks for a role, plays it and
// never returns; otherwise returns and the tests run.
void PlayChildRoleIfAsked(int argc, char** argv);

class ChildProcess {
public:
    ChildProcess() : pid_(-1), out_(-1) {}
    ~ChildProcess();  // kills and reaps a child still running

    // Starts this executable in `role` with args. 0 when it could not start.
    int Start(const char* role, const std::vector<std::string>& args);
    // The next line (without '\n') the child wrote. 0 at the end of its output,
    // and after `deadlineSeconds` without a whole line (a hung child).
    int ReadLine(std::string* line, int deadlineSeconds = 120);
    // Everything the child writes from here to the end of its output.
    std::string ReadRest();
    void Kill();
    // waitpid's status of the ended child (-1 when none was started); with
    // WUNTRACED also of a child that stopped, which stays this one's.
    int Wait(int options = 0);
    pid_t Pid() const { return pid_; }  // -1 when none runs

private:
    pid_t pid_;
    int out_;  // the read end of the child's standard output
    std::string pending_;  // read but not yet handed out
    ChildProcess(const ChildProcess&);
    ChildProcess& operator=(const ChildProcess&);
};
