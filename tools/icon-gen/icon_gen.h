// The icon generator: reads the text picture of the icon and produces the PNG files of every
// size and the two Windows icon resources (the image and the group that lists it).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelnory::icon {

// The icon is drawn once, at this size; every other size is a whole-number enlargement.
inline constexpr int kIconSize = 16;

// The PNG sizes written, in pixels. Each is a multiple of kIconSize.
inline constexpr std::array<int, 6> kPngSizes = {16, 32, 48, 64, 128, 256};

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Pixels row by row, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;

    const Rgba& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Reads the description: a [palette] section of "<char> <RRGGBBAA> [name]" lines and a
// [pixels] section of kIconSize rows of kIconSize palette characters. Lines that start with
// '#' and blank lines are ignored. On failure the message names the line at fault.
std::expected<Image, std::string> ParseDescription(std::string_view text);

// Every pixel becomes a factor x factor block of the same colour.
Image ScaleNearest(const Image& image, int factor);

// An 8-bit RGBA PNG, with the image data in uncompressed (stored) deflate blocks.
std::vector<std::uint8_t> EncodePng(const Image& image);

// The Windows icon image resource: a 40-byte BITMAPINFOHEADER with the image's own height
// (not doubled), then the pixels as B, G, R, A with the bottom row first, and no AND mask.
std::vector<std::uint8_t> WindowsIconImage(const Image& image);

// The Windows icon group resource (20 bytes): one entry, for WindowsIconImage(image), whose
// resource id is 1.
std::vector<std::uint8_t> WindowsIconGroup(const Image& image);

struct OutputFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Everything the generator writes: zelnory-<N>.png for each of kPngSizes, icon-image.bin and
// icon-group.bin.
std::vector<OutputFile> IconFiles(const Image& icon);

// The checksums of PNG chunks (CRC-32, ISO-HDLC) and of zlib streams (Adler-32).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
std::uint32_t Adler32(std::span<const std::uint8_t> bytes);

// The command line: "<description.txt> <out-dir>" (the program name left out). Writes the
// files of IconFiles into out-dir, creating it if needed. Returns the exit status: 0, or 1
// after a message on err.
int Run(std::span<const std::string_view> args, std::ostream& err);

}  // namespace zelnory::icon
