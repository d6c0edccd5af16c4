/*
 * Parses Windows PE images and version resource blocks from raw bytes, reporting the first
 * inconsistency as an error string instead of a partial result. One path checks the headers, maps
 * the resource directory's RVA to a file offset through the section table, then walks the
 * three-level tree of type, id and language down to the data entries, copying out each resource's
 * bytes. The other path parses a byte range as one tree of nested, four-byte-aligned blocks and
 * insists that the whole range is accounted for. Both read through bounds-checked little-endian
 * helpers, and both build their messages with the two text formatters at the end.
 */
#include "tests/resources/pe_reader.h"

#include <algorithm>
#include <optional>

namespace zelnory::pe {
namespace {

using Span = std::span<const std::uint8_t>;

// Reads two bytes little-endian, so 4d 5a gives 0x5a4d. The bound is tested by subtracting from
// the size, because at + 2 could wrap for a huge offset.
std::optional<std::uint16_t> U16(Span bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 2) return std::nullopt;
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::optional<std::uint32_t> U32(Span bytes, std::size_t at) {
    const auto low = U16(bytes, at);
    // Without the SIZE_MAX test, at + 2 could wrap to the start of the buffer and read an
    // unrelated half.
    const auto high = at > SIZE_MAX - 2 ? std::nullopt : U16(bytes, at + 2);
    if (!low || !high) return std::nullopt;
    // The high half is widened before the shift; a plain uint16_t would promote to int, where
    // shifting a set top bit by 16 reaches the sign bit.
    return static_cast<std::uint32_t>(*low | (std::uint32_t{*high} << 16));
}

struct Section {
    std::uint32_t virtual_address = 0;
    std::uint32_t virtual_size = 0;
    std::uint32_t raw_size = 0;
    std::uint32_t raw_offset = 0;
};

// Meant for one Read() per object, since a second call would append the sections again. It keeps
// only a view of the image, so the bytes must outlive the reader; the resources it returns hold
// copies.
class ImageReader {
public:
    explicit ImageReader(Span image) : image_(image) {}

    std::expected<ResourceDirectory, std::string> Read() {
        if (auto headers = ReadHeaders(); !headers) return std::unexpected(headers.error());
        if (resource_rva_ == 0 || resource_size_ == 0) {
            return std::unexpected("the image has no resource directory");
        }
        // Requiring the whole directory to lie in one section's file data is what lets the later
        // table reads dereference U16 and U32 results after checking offsets against
        // resource_size_ alone.
        const auto root = FileOffset(resource_rva_, resource_size_);
        if (!root) {
            return std::unexpected("the resource directory (RVA " + Hex(resource_rva_) +
                                   ") lies outside every section's file data");
        }
        // Offsets stored inside the directory count from its start, so they are added to root_,
        // while RVAs go through FileOffset.
        root_ = *root;
        ResourceDirectory directory;
        if (auto walked = Walk(directory, 0, 0, Resource{}); !walked) {
            return std::unexpected(walked.error());
        }
        return directory;
    }

private:
    // Fills resource_rva_, resource_size_ and sections_, which FileOffset and the walk depend on,
    // so it has to run first.
    std::expected<void, std::string> ReadHeaders() {
        if (image_.size() < 0x40 || image_[0] != 'M' || image_[1] != 'Z') {
            return std::unexpected("no MZ header");
        }
        // The dereference relies on the size test above: 0x3c + 4 is exactly 0x40.
        const std::size_t pe = *U32(image_, 0x3c);
        const auto signature = U32(image_, pe);
        if (!signature || *signature != 0x00004550) return std::unexpected("no PE signature");
        const std::size_t coff = pe + 4;
        const auto sections = U16(image_, coff + 2);
        const auto optional_size = U16(image_, coff + 16);
        if (!sections || !optional_size) return std::unexpected("truncated COFF header");
        const std::size_t optional = coff + 20;
        const auto magic = U16(image_, optional);
        if (!magic || (*magic != 0x10b && *magic != 0x20b)) {
            return std::unexpected("unknown optional header magic");
        }
        // PE32+ widens four fields by four bytes each before the data directories.
        const std::size_t directories = optional + (*magic == 0x20b ? 112 : 96);
        // The directory count sits in the four bytes just before the directory array. Resources
        // are index 2, hence at least three entries of eight bytes; for PE32+ the declared
        // optional header size must reach 112 + 24 = 136.
        const auto directory_count = U32(image_, directories - 4);
        if (!directory_count || *directory_count < 3 ||
            directories + 3 * 8 > optional + *optional_size) {
            return std::unexpected("the optional header has no resource data directory");
        }
        resource_rva_ = *U32(image_, directories + 2 * 8);
        resource_size_ = *U32(image_, directories + 2 * 8 + 4);
        // The section table starts where the declared optional header size ends, whatever the
        // magic or the directory count says.
        const std::size_t table = optional + *optional_size;
        for (std::size_t i = 0; i < *sections; ++i) {
            const std::size_t at = table + i * 40;
            const auto virtual_size = U32(image_, at + 8);
            const auto virtual_address = U32(image_, at + 12);
            const auto raw_size = U32(image_, at + 16);
            const auto raw_offset = U32(image_, at + 20);
            if (!virtual_size || !virtual_address || !raw_size || !raw_offset) {
                return std::unexpected("truncated section table");
            }
            // The order follows the Section fields, address before size, which is the reverse of
            // the order in the file.
            sections_.push_back({*virtual_address, *virtual_size, *raw_size, *raw_offset});
        }
        return {};
    }

    // The file offset of `size` bytes at `rva`, all inside one section's file data.
    std::optional<std::size_t> FileOffset(std::uint32_t rva, std::uint32_t size) const {
        // The first section that holds the full range wins. With a section at address 0x1000, raw
        // size 0x200 and raw offset 0x400, RVA 0x1010 with size 0x20 gives into = 0x10 and file
        // offset 0x410.
        for (const auto& section : sections_) {
            if (rva < section.virtual_address) continue;
            // The test above keeps this subtraction from wrapping, and the 64-bit result keeps
            // into + size from overflowing for a large size.
            const std::uint64_t into = rva - section.virtual_address;
            if (into + size > section.raw_size) continue;
            const std::uint64_t at = section.raw_offset + into;
            if (at + size > image_.size()) return std::nullopt;
            return static_cast<std::size_t>(at);
        }
        return std::nullopt;
    }

    // A name string of the directory: a length, then that many UTF-16 units.
    std::expected<std::u16string, std::string> Name(std::uint32_t offset) const {
        const auto length = U16(image_, root_ + offset);
        // The length counts units, not bytes, so a name of 3 units needs 2 + 6 = 8 bytes. The
        // dereferences in the loop below rely on this test.
        if (!length || offset > resource_size_ || resource_size_ - offset < 2u + 2u * *length) {
            return std::unexpected("a resource name at " + Hex(offset) +
                                   " runs out of the directory");
        }
        std::u16string name;
        for (std::size_t i = 0; i < *length; ++i) {
            name.push_back(static_cast<char16_t>(*U16(image_, root_ + offset + 2 + 2 * i)));
        }
        return name;
    }

    // Visits one table and recurses into its subtables depth first. `path` carries the type and id
    // chosen so far and is taken by value, so each branch adds to its own copy. `offset` is
    // relative to the directory's start.
    std::expected<void, std::string> Walk(ResourceDirectory& directory, std::uint32_t offset,
                                          int level, Resource path) {
        if (offset > resource_size_ || resource_size_ - offset < 16) {
            return std::unexpected("a directory table at " + Hex(offset) +
                                   " runs out of the resource directory");
        }
        const std::size_t at = root_ + offset;
        DirectoryTable table;
        table.level = level;
        table.file_offset = at;
        table.characteristics = *U32(image_, at);
        table.time_stamp = *U32(image_, at + 4);
        table.major_version = *U16(image_, at + 8);
        table.minor_version = *U16(image_, at + 10);
        table.named_entries = *U16(image_, at + 12);
        table.id_entries = *U16(image_, at + 14);
        // Recorded before its entries are followed, so a parent table precedes its children in the
        // list.
        directory.tables.push_back(table);

        const std::size_t entries = std::size_t{table.named_entries} + table.id_entries;
        // Dividing the room left avoids multiplying an untested count, and the check above ensures
        // at least 16 bytes to subtract. A directory of 64 bytes with a table at 16 has (64 - 16 -
        // 16) / 8 = 4 entry slots.
        if ((resource_size_ - offset - 16) / 8 < entries) {
            return std::unexpected("the entries of the table at " + Hex(offset) +
                                   " run out of the resource directory");
        }
        // Named and numbered entries form one array; the key's high bit, not the position, decides
        // how each is read.
        for (std::size_t i = 0; i < entries; ++i) {
            const std::size_t entry = at + 16 + 8 * i;
            const std::uint32_t key = *U32(image_, entry);
            const std::uint32_t target = *U32(image_, entry + 4);
            Resource next = path;
            std::uint32_t number = key;
            std::u16string name;
            // With the high bit set, the other 31 bits are the offset of a name string, and the
            // numeric id is recorded as 0.
            if (key & 0x80000000u) {
                auto text = Name(key & 0x7fffffffu);
                if (!text) return std::unexpected(text.error());
                name = *text;
                number = 0;
            }
            switch (level) {
                case 0:
                    next.type = number;
                    next.type_name = name;
                    break;
                case 1:
                    next.id = number;
                    next.id_name = name;
                    break;
                default:
                    next.language = number;
                    next.language_name = name;
                    next.language_entry_offset = entry;
                    break;
            }
            const bool is_table = (target & 0x80000000u) != 0;
            // Levels 0 and 1 must lead to tables and level 2 must lead to data. This also ends the
            // recursion: tables that point back at each other fail here at level 2 instead of
            // looping.
            if (is_table != (level < 2)) {
                return std::unexpected("entry " + Hex(entry - root_) + " at level " +
                                       std::to_string(level) +
                                       (is_table ? " leads to a further table"
                                                 : " leads to data before the language level"));
            }
            if (is_table) {
                if (auto walked = Walk(directory, target & 0x7fffffffu, level + 1, next); !walked) {
                    return walked;
                }
                continue;
            }
            if (auto leaf = Leaf(next, target); !leaf)
                return std::unexpected(leaf.error());
            else
                directory.resources.push_back(std::move(*leaf));
        }
        return {};
    }

    // Completes the path gathered by Walk with the contents of a 16-byte data entry. The entry
    // itself is addressed relative to the directory, but the data it names is given by RVA and may
    // lie elsewhere in the image.
    std::expected<Resource, std::string> Leaf(Resource resource, std::uint32_t offset) const {
        if (offset > resource_size_ || resource_size_ - offset < 16) {
            return std::unexpected("a data entry at " + Hex(offset) +
                                   " runs out of the resource directory");
        }
        const std::size_t at = root_ + offset;
        resource.data_entry_offset = at;
        resource.data_rva = *U32(image_, at);
        const std::uint32_t size = *U32(image_, at + 4);
        resource.code_page = *U32(image_, at + 8);
        resource.reserved = *U32(image_, at + 12);
        const auto data = FileOffset(resource.data_rva, size);
        if (!data) {
            return std::unexpected("the data of the entry at " + Hex(offset) + " (RVA " +
                                   Hex(resource.data_rva) + ", " + std::to_string(size) +
                                   " bytes) lie outside the file");
        }
        resource.data_offset = *data;
        resource.data.assign(image_.begin() + static_cast<std::ptrdiff_t>(*data),
                             image_.begin() + static_cast<std::ptrdiff_t>(*data + size));
        return resource;
    }

    Span image_;
    std::vector<Section> sections_;
    std::uint32_t resource_rva_ = 0;
    std::uint32_t resource_size_ = 0;
    std::size_t root_ = 0;
};

// Rounds up to a multiple of four: 10 becomes 12, and 12 stays 12.
constexpr std::size_t AlignUp(std::size_t at) {
    return (at + 3) & ~std::size_t{3};
}

// Zero padding from `at` up to the next multiple of four, but not past `end`.
std::expected<std::size_t, std::string> SkipPadding(Span data, std::size_t at, std::size_t end) {
    const std::size_t aligned = std::min(AlignUp(at), end);
    for (std::size_t i = at; i < aligned; ++i) {
        if (data[i] != 0) {
            return std::unexpected("padding byte at " + Hex(i) + " is " + Hex(data[i]) + ", not 0");
        }
    }
    return aligned;
}

// Parses the block at `at`, which must fit before `end`, the end of its parent. Offsets stay
// relative to the whole range, so alignment is measured from the root's start at every depth.
std::expected<VersionBlock, std::string> ParseBlock(Span data, std::size_t at, std::size_t end) {
    VersionBlock block;
    const auto length = U16(data, at);
    const auto value_length = U16(data, at + 2);
    const auto type = U16(data, at + 4);
    if (!length || !value_length || !type || at + 6 > end) {
        return std::unexpected("block header at " + Hex(at) + " runs out of its parent");
    }
    block.length = *length;
    block.value_length = *value_length;
    block.type = *type;
    const std::size_t block_end = at + block.length;
    // The minimum of 6 covers the three header fields and guarantees that the child loop below
    // advances with every block.
    if (block.length < 6 || block_end > end) {
        return std::unexpected("block at " + Hex(at) + " has length " +
                               std::to_string(block.length) + ", which its parent cannot hold");
    }
    std::size_t cursor = at + 6;
    for (;;) {
        const auto unit = cursor + 2 <= block_end ? U16(data, cursor) : std::nullopt;
        if (!unit) return std::unexpected("key of the block at " + Hex(at) + " is not terminated");
        cursor += 2;
        if (*unit == 0) break;
        block.key.push_back(static_cast<char16_t>(*unit));
    }
    // A key "A" in a block at 0 occupies bytes 6 to 9 with its terminator, so the cursor moves
    // from 10 to 12. The skip happens even when the value is empty.
    auto padded = SkipPadding(data, cursor, block_end);
    if (!padded) return std::unexpected(padded.error());
    cursor = *padded;

    if (block.type != 0 && block.type != 1) {
        return std::unexpected("block \"" + Narrow(block.key) + "\" has type " +
                               std::to_string(block.type) + ", neither 0 (binary) nor 1 (text)");
    }
    // For text, value_length counts UTF-16 units, so 5 means 10 bytes; for binary it counts bytes
    // directly.
    const std::size_t value_bytes =
        block.type == 1 ? 2 * std::size_t{block.value_length} : block.value_length;
    if (block_end - cursor < value_bytes) {
        return std::unexpected("value of block \"" + Narrow(block.key) +
                               "\" runs past the block's end");
    }
    block.value.assign(data.begin() + static_cast<std::ptrdiff_t>(cursor),
                       data.begin() + static_cast<std::ptrdiff_t>(cursor + value_bytes));
    cursor += value_bytes;

    // A child's length excludes the padding after it, so padding is skipped before each child. It
    // is clipped to block_end, which lets the last child end unaligned and lets trailing padding
    // close the block without starting another child.
    while (cursor < block_end) {
        padded = SkipPadding(data, cursor, block_end);
        if (!padded) return std::unexpected(padded.error());
        cursor = *padded;
        if (cursor == block_end) break;
        auto child = ParseBlock(data, cursor, block_end);
        if (!child) return std::unexpected(child.error());
        cursor += child->length;
        block.children.push_back(std::move(*child));
    }
    return block;
}

}  // namespace

std::expected<ResourceDirectory, std::string> ReadResourceDirectory(
    std::span<const std::uint8_t> image) {
    return ImageReader(image).Read();
}

std::expected<VersionBlock, std::string> ParseVersionBlock(std::span<const std::uint8_t> data) {
    auto root = ParseBlock(data, 0, data.size());
    if (!root) return root;
    // What follows the root block can only be the padding to the next resource.
    if (auto rest = SkipPadding(data, root->length, data.size()); !rest) {
        // SkipPadding stops at the next multiple of four, so at most three zero bytes may follow.
        // A root of length 10 in 12 bytes passes; in 16 bytes the skip ends at 12 and the range is
        // rejected.
        return std::unexpected(rest.error());
    } else if (*rest != data.size()) {
        return std::unexpected(std::to_string(data.size() - root->length) +
                               " bytes follow the root block");
    }
    return root;
}

std::string Narrow(std::u16string_view text) {
    std::string narrow;
    for (const char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7f) {
            narrow.push_back(static_cast<char>(unit));
        } else {
            // substr drops the "0x" prefix. A 16-bit unit has at most four hex digits, so the
            // padding count below cannot go negative.
            const std::string hex = Hex(unit).substr(2);
            narrow += "\\u" + std::string(4 - hex.size(), '0') + hex;
        }
    }
    return narrow;
}

std::string Hex(std::size_t value) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // Digits come out lowest first and are inserted at the front. The body runs before the test so
    // that zero gives "0x0" rather than a bare prefix.
    do {
        text.insert(text.begin(), kDigits[value & 0xf]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

}  // namespace zelnory::pe
