#include "tools/icon-gen/icon_gen.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace zelnory::icon {
namespace {

constexpr std::string_view kProgram = "zelnory-icon-gen";

// A description is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxDescriptionBytes = 1 << 20;

// The most a stored deflate block can hold.
constexpr std::size_t kMaxStoredBlock = 65535;

std::string_view TrimRight(std::string_view text) {
    const auto end = text.find_last_not_of(" \t\r");
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

bool IsBlank(std::string_view text) {
    return TrimRight(text).empty();
}

// A character as it can be shown in a message, whatever byte it is.
std::string Shown(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7f) return std::string{'\'', c, '\''};
    constexpr std::string_view kDigits = "0123456789abcdef";
    return std::string("byte 0x") + kDigits[byte >> 4] + kDigits[byte & 0xf];
}

std::optional<std::uint8_t> HexByte(std::string_view two) {
    std::uint8_t value = 0;
    for (const char c : two) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = static_cast<std::uint8_t>(value * 16 + digit);
    }
    return value;
}

std::optional<Rgba> ParseColour(std::string_view hex) {
    if (hex.size() != 8) return std::nullopt;
    std::array<std::uint8_t, 4> channels{};
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const auto byte = HexByte(hex.substr(i * 2, 2));
        if (!byte) return std::nullopt;
        channels[i] = *byte;
    }
    return Rgba{channels[0], channels[1], channels[2], channels[3]};
}

void PutU16Le(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}

void PutU32Le(std::vector<std::uint8_t>& out, std::uint32_t value) {
    PutU16Le(out, value & 0xffff);
    PutU16Le(out, value >> 16);
}

void PutU32Be(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xff));
    }
}

void PutChunk(std::vector<std::uint8_t>& png, std::string_view type,
              std::span<const std::uint8_t> data) {
    PutU32Be(png, static_cast<std::uint32_t>(data.size()));
    const auto type_start = png.size();
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    PutU32Be(png, Crc32(std::span(png).subspan(type_start)));
}

// A zlib stream of stored deflate blocks.
std::vector<std::uint8_t> StoredZlib(std::span<const std::uint8_t> raw) {
    std::vector<std::uint8_t> out = {0x78, 0x01};  // deflate, 32K window, no dictionary
    std::size_t offset = 0;
    do {
        const auto length = std::min(kMaxStoredBlock, raw.size() - offset);
        const bool last = offset + length == raw.size();
        out.push_back(last ? 0x01 : 0x00);  // BFINAL, BTYPE 00
        PutU16Le(out, static_cast<std::uint32_t>(length));
        PutU16Le(out, static_cast<std::uint32_t>(~length & 0xffff));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                   raw.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    } while (offset < raw.size());
    PutU32Be(out, Adler32(raw));
    return out;
}

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

std::expected<std::string, std::string> ReadFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::unexpected("cannot open: " + ErrnoText(errno));
    std::string text;
    std::array<char, 4096> buffer{};
    while (text.size() <= kMaxDescriptionBytes) {
        const auto count = std::fread(buffer.data(), 1, buffer.size(), file);
        text.append(buffer.data(), count);
        if (count < buffer.size()) break;
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) return std::unexpected("cannot read: " + ErrnoText(error));
    if (text.size() > kMaxDescriptionBytes) {
        return std::unexpected(std::string("too large for an icon description"));
    }
    return text;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < entries.size(); ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    crc = ~crc;
    for (const auto byte : bytes)
        crc = table[(crc ^ byte) & 0xff] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t Adler32(std::span<const std::uint8_t> bytes) {
    constexpr std::uint32_t kModulus = 65521;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const auto byte : bytes) {
        a = (a + byte) % kModulus;
        b = (b + a) % kModulus;
    }
    return (b << 16) | a;
}

std::expected<Image, std::string> ParseDescription(std::string_view text) {
    enum class Section { None, Palette, Pixels };
    Section section = Section::None;
    bool seen_palette = false;
    bool seen_pixels = false;
    std::array<std::optional<Rgba>, 256> palette{};
    Image image{kIconSize, kIconSize, {}};
    image.pixels.reserve(static_cast<std::size_t>(kIconSize) * kIconSize);
    int rows = 0;

    std::size_t line_number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const auto line = TrimRight(text.substr(start, end - start));
        start = end + 1;
        ++line_number;
        const auto fail = [line_number](const std::string& message) {
            return std::unexpected("line " + std::to_string(line_number) + ": " + message);
        };

        if (IsBlank(line) || line.front() == '#') continue;
        if (line == "[palette]") {
            if (seen_palette) return fail("a second [palette] section");
            if (seen_pixels) return fail("the [palette] section must come before [pixels]");
            seen_palette = true;
            section = Section::Palette;
            continue;
        }
        if (line == "[pixels]") {
            if (seen_pixels) return fail("a second [pixels] section");
            if (!seen_palette) return fail("the [pixels] section comes before any [palette]");
            seen_pixels = true;
            section = Section::Pixels;
            continue;
        }

        switch (section) {
            case Section::None:
                return fail("expected a [palette] section");
            case Section::Palette: {
                const char key = line.front();
                const auto byte = static_cast<unsigned char>(key);
                if (byte <= 0x20 || byte >= 0x7f || key == '[') {
                    return fail(Shown(key) + " cannot be a palette character");
                }
                if (line.size() < 2 || (line[1] != ' ' && line[1] != '\t')) {
                    return fail("a palette line is \"<char> <RRGGBBAA> [name]\"");
                }
                const auto rest = line.substr(1);
                const auto hex_start = rest.find_first_not_of(" \t");
                const auto hex_end = rest.find_first_of(" \t", hex_start);
                const auto hex = rest.substr(hex_start, hex_end - hex_start);
                const auto colour = ParseColour(hex);
                if (!colour) {
                    return fail("colour \"" + std::string(hex) + "\" of " + Shown(key) +
                                " is not 8 hex digits RRGGBBAA");
                }
                if (palette[byte]) {
                    return fail(Shown(key) + " is already in the palette");
                }
                palette[byte] = *colour;
                break;
            }
            case Section::Pixels: {
                ++rows;
                if (rows > kIconSize) {
                    return fail("more than " + std::to_string(kIconSize) + " rows of pixels");
                }
                if (line.size() != static_cast<std::size_t>(kIconSize)) {
                    return fail("row " + std::to_string(rows) + " has " +
                                std::to_string(line.size()) + " pixels; every row needs " +
                                std::to_string(kIconSize));
                }
                for (std::size_t x = 0; x < line.size(); ++x) {
                    const auto& colour = palette[static_cast<unsigned char>(line[x])];
                    if (!colour) {
                        return fail(Shown(line[x]) + " at column " + std::to_string(x) +
                                    " is not in the palette");
                    }
                    image.pixels.push_back(*colour);
                }
                break;
            }
        }
    }

    if (!seen_palette) return std::unexpected(std::string("no [palette] section"));
    if (!seen_pixels) return std::unexpected(std::string("no [pixels] section"));
    if (rows != kIconSize) {
        return std::unexpected(std::to_string(rows) + " rows of pixels; the picture needs " +
                               std::to_string(kIconSize));
    }
    return image;
}

Image ScaleNearest(const Image& image, int factor) {
    Image scaled{image.width * factor, image.height * factor, {}};
    scaled.pixels.reserve(static_cast<std::size_t>(scaled.width) *
                          static_cast<std::size_t>(scaled.height));
    for (int y = 0; y < scaled.height; ++y) {
        for (int x = 0; x < scaled.width; ++x) {
            scaled.pixels.push_back(image.At(x / factor, y / factor));
        }
    }
    return scaled;
}

std::vector<std::uint8_t> EncodePng(const Image& image) {
    // Each row: filter type 0 (none), then R, G, B, A per pixel.
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(image.height) *
                (1 + 4 * static_cast<std::size_t>(image.width)));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < image.width; ++x) {
            const auto& p = image.At(x, y);
            raw.insert(raw.end(), {p.r, p.g, p.b, p.a});
        }
    }

    std::vector<std::uint8_t> header;
    PutU32Be(header, static_cast<std::uint32_t>(image.width));
    PutU32Be(header, static_cast<std::uint32_t>(image.height));
    // bit depth 8, colour type 6 (RGBA), deflate, adaptive filtering, no interlace
    header.insert(header.end(), {8, 6, 0, 0, 0});

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", StoredZlib(raw));
    PutChunk(png, "IEND", {});
    return png;
}

std::vector<std::uint8_t> WindowsIconImage(const Image& image) {
    const auto pixel_bytes = static_cast<std::uint32_t>(image.width * image.height * 4);
    std::vector<std::uint8_t> out;
    out.reserve(40 + pixel_bytes);
    PutU32Le(out, 40);                                        // header size
    PutU32Le(out, static_cast<std::uint32_t>(image.width));   // width
    PutU32Le(out, static_cast<std::uint32_t>(image.height));  // height, not doubled: no mask
    PutU16Le(out, 1);                                         // planes
    PutU16Le(out, 32);                                        // bits per pixel
    PutU32Le(out, 0);                                         // BI_RGB
    PutU32Le(out, pixel_bytes);                               // image size
    PutU32Le(out, 0);                                         // horizontal resolution
    PutU32Le(out, 0);                                         // vertical resolution
    PutU32Le(out, 0);                                         // colours used
    PutU32Le(out, 0);                                         // colours important
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const auto& p = image.At(x, y);
            out.insert(out.end(), {p.b, p.g, p.r, p.a});
        }
    }
    return out;
}

std::vector<std::uint8_t> WindowsIconGroup(const Image& image) {
    const auto image_bytes = static_cast<std::uint32_t>(40 + image.width * image.height * 4);
    std::vector<std::uint8_t> out;
    PutU16Le(out, 0);  // reserved
    PutU16Le(out, 1);  // type: icon
    PutU16Le(out, 1);  // entries
    // An entry's width and height are a byte each; 0 stands for 256.
    out.push_back(static_cast<std::uint8_t>(image.width & 0xff));
    out.push_back(static_cast<std::uint8_t>(image.height & 0xff));
    out.push_back(0);   // colour count: not a palette image
    out.push_back(0);   // reserved
    PutU16Le(out, 1);   // planes
    PutU16Le(out, 32);  // bits per pixel
    PutU32Le(out, image_bytes);
    PutU16Le(out, 1);  // resource id of the image
    return out;
}

std::vector<OutputFile> IconFiles(const Image& icon) {
    std::vector<OutputFile> files;
    files.reserve(std::size(kPngSizes) + 2);
    for (const int size : kPngSizes) {
        files.push_back({"zelnory-" + std::to_string(size) + ".png",
                         EncodePng(ScaleNearest(icon, size / kIconSize))});
    }
    files.push_back({"icon-image.bin", WindowsIconImage(icon)});
    files.push_back({"icon-group.bin", WindowsIconGroup(icon)});
    return files;
}

int Run(std::span<const std::string_view> args, std::ostream& err) {
    if (args.size() != 2) {
        err << "usage: " << kProgram << " <description.txt> <out-dir>\n";
        return 1;
    }
    const std::string description_path(args[0]);
    const std::filesystem::path out_dir(args[1]);

    const auto text = ReadFile(description_path);
    if (!text) {
        err << kProgram << ": " << description_path << ": " << text.error() << "\n";
        return 1;
    }
    const auto icon = ParseDescription(*text);
    if (!icon) {
        err << kProgram << ": " << description_path << ": " << icon.error() << "\n";
        return 1;
    }

    std::error_code error;
    std::filesystem::create_directories(out_dir, error);
    if (error) {
        err << kProgram << ": cannot create " << out_dir.string() << ": " << error.message()
            << "\n";
        return 1;
    }
    for (const auto& file : IconFiles(*icon)) {
        const auto path = out_dir / file.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  static_cast<std::streamsize>(file.bytes.size()));
        out.close();
        if (!out) {
            err << kProgram << ": cannot write " << path.string() << "\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace zelnory::icon
