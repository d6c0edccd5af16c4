// The program's two logs on an injected stream: the levelled shell log and the standard
// log with its date and time prefix. Each entry is written as one line, whole, even when
// several threads log at once; line breaks and other control characters in a message are
// written escaped ("\\n", "\\r", "\\x1b").
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "host/core/error.h"

namespace zelnory {

enum class LogLevel { Trace = 1, Debug = 2, Info = 3, Warning = 4, Error = 5 };

struct ShellLog {
    std::ostream* out = nullptr;
    LogLevel threshold = LogLevel::Error;          // lower levels are dropped
    std::function<void(int status)> exit_process;  // called by LogFatal
    std::shared_ptr<std::mutex> lock;  // share it with every log writing to the same stream
};

// Threshold error, with a lock of its own.
ShellLog MakeShellLog(std::ostream& out, std::function<void(int status)> exit_process);

void LogTrace(ShellLog& log, std::string_view message);
void LogDebug(ShellLog& log, std::string_view message);
void LogInfo(ShellLog& log, std::string_view message);
void LogWarning(ShellLog& log, std::string_view message);
void LogError(ShellLog& log, std::string_view message);
// Written whatever the threshold, then exit_process(1). Returns only if exit_process does.
void LogFatal(ShellLog& log, std::string_view message);

struct StandardLog {
    std::ostream* out = nullptr;
    std::function<std::tm()> local_now;
    std::shared_ptr<std::mutex> lock;
};

// Local time from the system clock; pass the shell log's lock when both share a stream.
StandardLog MakeStandardLog(std::ostream& out, std::shared_ptr<std::mutex> lock);

// "2026/01/05 07:08:09 message"
void LogStandard(StandardLog& log, std::string_view message);
// The same entry, without its line feed, for a caller that writes it itself.
std::string StandardLogLine(StandardLog& log, std::string_view message);

// The entry point's report of a failed run: "Error: message".
void WriteErrorLine(std::ostream& out, const Error& error);
std::string ErrorLineText(const Error& error);

}  // namespace zelnory
