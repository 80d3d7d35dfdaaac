// Reads back what the library logged: the log restarts to a fresh file, the
// capture remembers how long the file was, and Tail() returns what came after
// (after the banner, or after the last Reset). The log is off again at the end.
#pragma once

#include <stddef.h>

#include <string>

#include "Kandorix.h"
#include "TestSupport.h"

class LogCapture {
public:
    LogCapture(const char* file, char level, const char* title) : file_(file) {
        ILogSystem.Init(file, LOG_NEWFILE, level, title);
        Reset();
    }
    ~LogCapture() { ILogSystem.Init(0, 0, 0, 0); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Forgets what was logged so far.
    void Reset() { mark_ = ReadFile(file_).size(); }
    std::string Tail() const { return ReadFile(file_).substr(mark_); }
    bool Has(const std::string& text) const { return Contains(Tail(), text); }

private:
    std::string file_;
    size_t mark_ = 0;
};
