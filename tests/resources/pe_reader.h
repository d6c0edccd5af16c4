// Reads the resources back out of a Windows executable: the resource directory of the PE image
// and the nested blocks of a version-information resource. Standard C++ only, so that it runs on
// the build machine against the cross-built program. Malformed input gives a message, never a
// read outside the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zelnory::pe {

using Bytes = std::vector<std::uint8_t>;

// One table of the resource directory. level 0 lists types, 1 names, 2 languages.
struct DirectoryTable {
    int level = 0;
    std::size_t file_offset = 0;  // where the table starts in the file
    std::uint32_t characteristics = 0;
    std::uint32_t time_stamp = 0;
    std::uint16_t major_version = 0;
    std::uint16_t minor_version = 0;
    std::uint16_t named_entries = 0;
    std::uint16_t id_entries = 0;
};

// One leaf of the directory: type/name/language and its data entry. A key given by name instead
// of by number is kept as its text with the number 0.
struct Resource {
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::uint32_t language = 0;
    std::u16string type_name;
    std::u16string id_name;
    std::u16string language_name;
    std::size_t language_entry_offset = 0;  // the entry of the language table that leads here
    std::size_t data_entry_offset = 0;      // the 16-byte data entry
    std::uint32_t data_rva = 0;
    std::uint32_t code_page = 0;
    std::uint32_t reserved = 0;
    std::size_t data_offset = 0;  // where the data start in the file
    Bytes data;
};

struct ResourceDirectory {
    std::vector<DirectoryTable> tables;  // depth first, in the order the directory lists them
    std::vector<Resource> resources;     // in directory order
};

// The resource directory of a PE32 or PE32+ image: the data directory entry 2, mapped to the
// file through the section table, walked three levels deep.
std::expected<ResourceDirectory, std::string> ReadResourceDirectory(
    std::span<const std::uint8_t> image);

// One block of a version resource: wLength, wValueLength, wType, the key, the value and the
// blocks nested after it. For text blocks (type 1) the value holds value_length UTF-16 units;
// for binary blocks (type 0) value_length bytes.
struct VersionBlock {
    std::uint16_t length = 0;
    std::uint16_t value_length = 0;
    std::uint16_t type = 0;
    std::u16string key;
    Bytes value;
    std::vector<VersionBlock> children;
};

// The root block of a version resource and everything nested in it. Keys must be terminated,
// every block must lie inside its parent, and the padding that aligns each key's end, each value
// and each child to four bytes (counted from the start of the resource) must be zero.
std::expected<VersionBlock, std::string> ParseVersionBlock(std::span<const std::uint8_t> data);

// ASCII text of UTF-16 code units, for messages; other units show as \uXXXX.
std::string Narrow(std::u16string_view text);

// "0x1f": a number as the reports write it.
std::string Hex(std::size_t value);

}  // namespace zelnory::pe
