/*
 * Checks the two logs and the final error line. ShellLog drops entries below its threshold and
 * tags the rest with a level, while StandardLog puts a date and time in front. Both escape control
 * characters, so an entry stays on one line, and both can hold the same lock to share a stream.
 * Clock and exit are passed in as functions, which lets the tests fix the time and outlive a fatal
 * entry.
 */
#include "host/core/run/logs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zelnory {
namespace {

// Each level gets its own letter, so the output shows exactly which entries passed the threshold.
// Fatal is left out and has its own test.
void LogAtEveryLevel(ShellLog& log) {
    LogTrace(log, "t");
    LogDebug(log, "d");
    LogInfo(log, "i");
    LogWarning(log, "w");
    LogError(log, "e");
}

TEST(ShellLog, WritesLevelsAtOrAboveTheThreshold) {
    struct Case {
        LogLevel threshold;
        std::string expected;
    };
    const Case cases[] = {
        {LogLevel::Error, "ERR | e\n"},
        {LogLevel::Info, "INF | i\nWAR | w\nERR | e\n"},
        {LogLevel::Trace, "TRA | t\nDEB | d\nINF | i\nWAR | w\nERR | e\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.threshold));
        std::ostringstream out;
        ShellLog log = MakeShellLog(out, nullptr);
        log.threshold = c.threshold;
        LogAtEveryLevel(log);
        EXPECT_EQ(out.str(), c.expected);
    }
}

TEST(ShellLog, StartsAtThresholdError) {
    std::ostringstream out;
    ShellLog log = MakeShellLog(out, nullptr);
    LogAtEveryLevel(log);
    EXPECT_EQ(out.str(), "ERR | e\n");
}

TEST(ShellLog, FatalIsWrittenBeforeTheProcessExitsWithOne) {
    std::ostringstream out;
    std::vector<std::pair<int, std::string>> exits;
    // Stands in for ending the process and records what the stream held at that moment, which is
    // what proves the line was written before the exit.
    ShellLog log = MakeShellLog(out, [&](int status) { exits.emplace_back(status, out.str()); });
    LogFatal(log, "window class not registered");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].first, 1);
    EXPECT_EQ(exits[0].second, "FAT | window class not registered\n");
}

TEST(StandardLog, PrefixesTheLocalDateAndTime) {
    struct Case {
        std::tm time;
        std::string expected;
    };
    std::tm morning{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 print as 2026 and 01; below, 99 and
    // 11 print as 1999 and 12.
    morning.tm_year = 126, morning.tm_mon = 0, morning.tm_mday = 5;
    morning.tm_hour = 7, morning.tm_min = 8, morning.tm_sec = 9;
    std::tm evening{};
    evening.tm_year = 99, evening.tm_mon = 11, evening.tm_mday = 31;
    evening.tm_hour = 23, evening.tm_min = 59, evening.tm_sec = 59;
    const Case cases[] = {
        {morning, "2026/01/05 07:08:09 [WebView2] Environment created successfully\n"},
        {evening, "1999/12/31 23:59:59 [WebView2] Environment created successfully\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::ostringstream out;
        // The clock is replaced by one that returns the row's time. The lock is null, as a single
        // thread writes.
        StandardLog log{&out, [&] { return c.time; }, nullptr};
        LogStandard(log, "[WebView2] Environment created successfully");
        EXPECT_EQ(out.str(), c.expected);
    }
}

TEST(StandardLog, ReadsTheSystemClockByDefault) {
    std::ostringstream out;
    StandardLog log = MakeStandardLog(out, nullptr);
    LogStandard(log, "hello");
    // The real time is not known beforehand, so only the shape of the line is matched.
    EXPECT_TRUE(
        std::regex_match(out.str(), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} hello\n)")))
        << out.str();
}

// A message quoting a page's address or path cannot forge entries or drive a terminal.
TEST(Logs, EveryEntryIsOneLineWhateverTheMessageHolds) {
    struct Case {
        std::string_view message;
        std::string_view written;
    };
    // Line breaks become the visible characters \r and \n, other control bytes become \x and two
    // hex digits, and a tab passes unchanged. Backslashes are not doubled, so an escaped entry
    // cannot be turned back with certainty. The third message contains a NUL and therefore needs
    // its length, 22, spelled out.
    const Case cases[] = {
        {"plain C:\\path\twith a tab", "plain C:\\path\twith a tab"},
        {"a\r\nERR | forged", "a\\r\\nERR | forged"},
        {std::string_view("nul\0bell\a esc\x1b[2J del\x7f", 22),
         "nul\\x00bell\\x07 esc\\x1b[2J del\\x7f"},
        {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"},  // bytes above ASCII are left as they are
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        std::ostringstream shell_out;
        ShellLog shell = MakeShellLog(shell_out, nullptr);
        LogError(shell, c.message);
        // Without an exit function LogFatal returns, so both entries can be compared in one go.
        LogFatal(shell, c.message);
        EXPECT_EQ(shell_out.str(),
                  "ERR | " + std::string(c.written) + "\nFAT | " + std::string(c.written) + "\n");

        std::ostringstream standard_out;
        // An all-zero tm prints as 1900/01/00: the year and month get their offsets added, but the
        // day is printed as it is.
        StandardLog standard{&standard_out, [] { return std::tm{}; }, nullptr};
        LogStandard(standard, c.message);
        EXPECT_EQ(standard_out.str(), "1900/01/00 00:00:00 " + std::string(c.written) + "\n");

        std::ostringstream error_out;
        WriteErrorLine(error_out, Error{std::string(c.message)});
        EXPECT_EQ(error_out.str(), "Error: " + std::string(c.written) + "\n");
    }
}

TEST(WriteErrorLine, ReportsAFailedRun) {
    std::ostringstream out;
    WriteErrorLine(out, Error{"WebView2 runtime not installed"});
    EXPECT_EQ(out.str(), "Error: WebView2 runtime not installed\n");
}

TEST(Logs, ConcurrentWritersSharingALockNeverInterleaveWithinALine) {
    std::ostringstream out;
    ShellLog shell = MakeShellLog(out, nullptr);
    // Takes the shell log's lock, because both write to the same stream. With a lock each, a line
    // of one could land inside a line of the other.
    StandardLog standard{&out, [] { return std::tm{}; }, shell.lock};
    // A long line gives a torn write more chance to show.
    const std::string payload(200, 'x');
    constexpr int kLinesPerThread = 300;

    std::vector<std::string> expected;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        const std::string message = "writer " + std::to_string(t) + " " + payload;
        const std::string line = t % 2 == 0 ? "ERR | " + message : "1900/01/00 00:00:00 " + message;
        // Stored without the newline, since getline strips it from the lines read back. Four
        // writers make 1200 lines in all.
        expected.insert(expected.end(), kLinesPerThread, line);
        // t and message are captured by value because they end with this turn of the loop while
        // the thread runs on; what is captured by reference lives until after the joins.
        writers.emplace_back([&, t, message] {
            for (int i = 0; i < kLinesPerThread; ++i) {
                if (t % 2 == 0) {
                    LogError(shell, message);
                } else {
                    LogStandard(standard, message);
                }
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();

    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The order between threads is not fixed, so both lists are sorted and compared as
    // collections. A torn line matches no expected one and shows up as a mismatch.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    // Must stop the test on failure: mismatch below takes no end for expected and would read past
    // it if there were more lines.
    ASSERT_EQ(lines.size(), expected.size());
    const auto torn = std::mismatch(lines.begin(), lines.end(), expected.begin());
    // The streamed text is evaluated only on failure, so the end iterator is not dereferenced when
    // all lines match.
    EXPECT_TRUE(torn.first == lines.end()) << "unexpected line: " << *torn.first;
}

}  // namespace
}  // namespace zelnory
