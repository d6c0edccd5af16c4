// The files the program keeps of the user's choices: a first line naming the format, then one
// record a line, its fields separated by single spaces. Reading one is the same for each file.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace zelnory {

struct RecordLines {
    bool known_format = true;  // false: the first line names another format (nothing is read)
    std::vector<std::vector<std::string_view>> records;  // the fields of each non-empty line
};

// Views into `text`. Line ends may be LF or CRLF.
RecordLines ReadRecordLines(std::string_view text, std::string_view format_line);

// A port as the files write it: 1 to 65535, in decimal, without leading zeros or a sign.
std::optional<int> ParsePortField(std::string_view text);

}  // namespace zelnory
