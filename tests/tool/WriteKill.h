// A kill at a chosen write, for the suites that link WriteKill.cpp: while it
// is armed, every call that changes a file (pwrite, write to anything but the
// standard streams, ftruncate, rename, unlink) is counted, and the n-th one
// kills the process with SIGKILL before it runs (or, armed with Fail, fails
// with EIO without running; armed with Stop, stops the process with SIGSTOP
// and runs once it is continued). The calls are the test executable's own
// definitions, which take precedence over the C library's for the kit's code
// too.
#pragma once

struct WriteKill {
    static void Arm(long n);               // the n-th call from now on kills; 0 disarms
    static void Fail(long n, long count);  // calls n to n + count - 1 from now on fail with EIO
    static void Stop(long n);              // the n-th call from now on stops the process first
    static long Calls();                   // calls counted since the last Arm, Fail or Stop
};
