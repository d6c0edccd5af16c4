#include "host/core/run/logs.h"

#include <cstdio>
#include <string>
#include <utility>

#include "host/core/run/local_time.h"
#include "host/core/text/hex.h"

namespace zelnory {
namespace {

// An entry is one line whatever it quotes: a page's address or path may carry line breaks
// or terminal controls, which would otherwise forge entries of their own.
std::string OneLine(std::string_view message) {
    std::string line;
    line.reserve(message.size());
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            line += "\\x" + HexDigits(byte, 2);
        } else {
            line += c;
        }
    }
    return line;
}

// The line is built first and written in one call, under the lock when there is one.
void WriteLine(std::ostream& out, const std::shared_ptr<std::mutex>& lock,
               const std::string& line) {
    std::unique_lock<std::mutex> guard;
    if (lock) guard = std::unique_lock<std::mutex>(*lock);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
}

void WriteLevel(ShellLog& log, LogLevel level, std::string_view prefix, std::string_view message) {
    if (level < log.threshold) return;
    WriteLine(*log.out, log.lock, std::string(prefix) + OneLine(message) + "\n");
}

}  // namespace

ShellLog MakeShellLog(std::ostream& out, std::function<void(int status)> exit_process) {
    return ShellLog{&out, LogLevel::Error, std::move(exit_process), std::make_shared<std::mutex>()};
}

void LogTrace(ShellLog& log, std::string_view message) {
    WriteLevel(log, LogLevel::Trace, "TRA | ", message);
}

void LogDebug(ShellLog& log, std::string_view message) {
    WriteLevel(log, LogLevel::Debug, "DEB | ", message);
}

void LogInfo(ShellLog& log, std::string_view message) {
    WriteLevel(log, LogLevel::Info, "INF | ", message);
}

void LogWarning(ShellLog& log, std::string_view message) {
    WriteLevel(log, LogLevel::Warning, "WAR | ", message);
}

void LogError(ShellLog& log, std::string_view message) {
    WriteLevel(log, LogLevel::Error, "ERR | ", message);
}

void LogFatal(ShellLog& log, std::string_view message) {
    WriteLine(*log.out, log.lock, "FAT | " + OneLine(message) + "\n");
    if (log.exit_process) log.exit_process(1);
}

StandardLog MakeStandardLog(std::ostream& out, std::shared_ptr<std::mutex> lock) {
    return StandardLog{&out, LocalTimeNow, std::move(lock)};
}

std::string StandardLogLine(StandardLog& log, std::string_view message) {
    const std::tm now = log.local_now();
    char stamp[80];  // room for six int fields at their widest
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", now.tm_year + 1900,
                  now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    return stamp + OneLine(message);
}

void LogStandard(StandardLog& log, std::string_view message) {
    WriteLine(*log.out, log.lock, StandardLogLine(log, message) + "\n");
}

std::string ErrorLineText(const Error& error) {
    return "Error: " + OneLine(error.message);
}

void WriteErrorLine(std::ostream& out, const Error& error) {
    const std::string line = ErrorLineText(error) + "\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
}

}  // namespace zelnory
