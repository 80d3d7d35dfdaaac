// Child processes of a suite: the role registry, the start of this executable
// in a role, and reading the child's output with a deadline that only catches
// a hung child.
#include "ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>

extern char** environ;

namespace {

// Start passes this flag as argv[1] and the role name as argv[2], which is the layout
// PlayChildRoleIfAsked checks for.
const char kRoleFlag[] = "--kandorix-child-role";

// Filled by static initialisers of the suites, read from main on.
std::map<std::string, ChildRoleMain>& Roles() {
    // A function-local static is built on first use, so roles registered by static initialisers in
    // other translation units find the map ready, whatever order those initialisers run in.
    static std::map<std::string, ChildRoleMain> roles;
    return roles;
}

long MillisecondsNow() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // For example, 5 s and 250000000 ns give 5250 ms; the monotonic clock ignores changes to the
    // wall clock.
    return (long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

ChildRole::ChildRole(const char* name, ChildRoleMain run) { Roles()[name] = run; }

void PlayChildRoleIfAsked(int argc, char** argv) {
    if (argc < 3 || strcmp(argv[1], kRoleFlag) != 0) return;
    std::map<std::string, ChildRoleMain>::const_iterator role = Roles().find(argv[2]);
    if (role == Roles().end()) {
        fprintf(stderr, "no child role '%s' in this suite\n", argv[2]);
        // 127 tells the parent that the role name was unknown, not that the role failed.
        _exit(127);
    }
    std::vector<std::string> args(argv + 3, argv + argc);
    int code = role->second(args);
    // Flushing before exit makes sure the parent's ReadLine sees every line the role printed.
    fflush(stdout);
    exit(code);
}

ChildProcess::~ChildProcess() {
    // The child is killed first so that Wait cannot block on it, and it is then reaped.
    if (pid_ > 0) {
        Kill();
        Wait();
    }
    if (out_ >= 0) close(out_);
}

int ChildProcess::Start(const char* role, const std::vector<std::string>& args) {
    if (pid_ > 0) return 0;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;
    std::vector<char*> argv;
    argv.push_back((char*)"/proc/self/exe");
    argv.push_back((char*)kRoleFlag);
    argv.push_back((char*)role);
    for (const std::string& a : args) argv.push_back((char*)a.c_str());
    argv.push_back(0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);  // dup2 clears close-on-exec on the copy
    fflush(stdout);
    pid_t pid;
    int failed = posix_spawn(&pid, "/proc/self/exe", &actions, 0, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent keeps only the read end, so reads reach end of output once the child's copy on fd
    // 1 closes.
    close(fds[1]);
    if (failed) {
        close(fds[0]);
        return 0;
    }
    pid_ = pid;
    out_ = fds[0];
    pending_.clear();
    return 1;
}

int ChildProcess::ReadLine(std::string* line, int deadlineSeconds) {
    // The deadline is fixed once, so partial reads do not extend the total wait.
    long deadline = MillisecondsNow() + (long)deadlineSeconds * 1000;
    for (;;) {
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            line->assign(pending_, 0, nl);
            pending_.erase(0, nl + 1);
            return 1;
        }
        if (out_ < 0) return 0;
        long left = deadline - MillisecondsNow();
        if (left <= 0) return 0;
        struct pollfd p = {out_, POLLIN, 0};
        int ready = poll(&p, 1, (int)left);
        if (ready < 0 && errno == EINTR) continue;
        // A timeout or a poll error returns 0, and any partial line stays in pending_ for a later
        // call.
        if (ready <= 0) return 0;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        pending_.append(buf, (size_t)n);
    }
}

std::string ChildProcess::ReadRest() {
    std::string rest;
    rest.swap(pending_);
    if (out_ < 0) return rest;
    char buf[4096];
    // Reads block with no deadline until the child closes its output.
    for (ssize_t n; (n = read(out_, buf, sizeof(buf))) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        rest.append(buf, (size_t)n);
    }
    return rest;
}

void ChildProcess::Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
}

int ChildProcess::Wait(int options) {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, options) < 0 && errno == EINTR) {
    }
    // A stopped child keeps pid_, so Kill and Wait can still reach it.
    if (!WIFSTOPPED(status)) pid_ = -1;
    return status;
}
