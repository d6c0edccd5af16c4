/*
 * Checks the icon generator from its text description to the files it writes. The picture is
 * parsed from the description named by ZELNORY_ICON_DESCRIPTION and compared pixel by pixel with a
 * drawing spelled out in code. PNG output is read back by a decoder written here, which relies on
 * the generator's own checksum functions, so those are tested against fixed values separately.
 * Windows output is compared at byte level, partly with literal bytes. The last tests run the
 * whole command in a temporary folder, for success and for refusal.
 */
#include "tools/icon-gen/icon_gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace zelnory::icon {

// GoogleTest finds this through the argument's namespace, so it has to stay outside the unnamed
// namespace below. The int conversions make the channels print as numbers; as bytes they would
// print as characters.
void PrintTo(const Rgba& c, std::ostream* os) {
    *os << "rgba(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a} << ")";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Binary mode keeps line ends and PNG bytes as they are stored. A file that cannot be opened gives
// an empty string and no error, so the failure shows up in the caller's comparison.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ADD_FAILURE marks the test as failed but does not stop it, so an empty image is returned on a
// parse error. Callers that index pixels should assert the size first.
Image TheIcon() {
    const auto icon = ParseDescription(ReadText(ZELNORY_ICON_DESCRIPTION));
    if (!icon) ADD_FAILURE() << icon.error();
    return icon.value_or(Image{});
}

Bytes AsBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// at() throws when the offset is out of range, which GoogleTest reports as a failure of the test.
// Low byte first: 0x28, 0x04 reads as 0x0428, or 1064.
std::uint32_t U16Le(const Bytes& bytes, std::size_t at) {
    return bytes.at(at) | (bytes.at(at + 1) << 8);
}
std::uint32_t U32Le(const Bytes& bytes, std::size_t at) {
    return U16Le(bytes, at) | (U16Le(bytes, at + 2) << 16);
}
// The first byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted
// by 24 would reach the sign bit of an int. The other shifts stay within an int.
std::uint32_t U32Be(const Bytes& bytes, std::size_t at) {
    return (std::uint32_t{bytes.at(at)} << 24) | (bytes.at(at + 1) << 16) |
           (bytes.at(at + 2) << 8) | bytes.at(at + 3);
}

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kTile{0x11, 0x11, 0x11, 0xff};
constexpr Rgba kScreen{0x30, 0x30, 0x30, 0xff};
constexpr Rgba kGrey{0x64, 0x64, 0x64, 0xff};
constexpr Rgba kWhite{0xff, 0xff, 0xff, 0xff};

// Reads a PNG back: every chunk's length and CRC, the IHDR fields, the zlib stream of stored
// deflate blocks with its Adler-32, and the unfiltered rows. Failures are reported as test
// failures; the result is then empty.
struct DecodedPng {
    // Filled in at the very end, so it stays empty when the structure of the file is broken.
    Image image;
    // Lets a test confirm that a large image really was split into several blocks.
    int stored_blocks = 0;
};

// Two kinds of failure are kept apart. A structure that makes further reading impossible returns
// an empty result at once; a wrong value, such as a checksum, is recorded and decoding goes on, so
// one run can show several faults.
DecodedPng DecodePng(const Bytes& png) {
    DecodedPng decoded;
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (png.size() < 8 || !std::equal(signature.begin(), signature.end(), png.begin())) {
        ADD_FAILURE() << "no PNG signature";
        return {};
    }
    std::vector<std::string> chunk_types;
    Bytes header;
    Bytes zlib;
    std::size_t at = 8;
    while (at < png.size()) {
        // A chunk without data takes 12 bytes: 4 of length, 4 of type and 4 of CRC. The offset is
        // below the size here, so the subtraction cannot wrap.
        if (png.size() - at < 12) {
            ADD_FAILURE() << "truncated chunk at " << at;
            return {};
        }
        const auto length = U32Be(png, at);
        // Comparing the length with what is left avoids adding a length read from the file to an
        // offset. It must come before the pointers below are formed.
        if (png.size() - at - 12 < length) {
            ADD_FAILURE() << "chunk at " << at << " runs past the end";
            return {};
        }
        const std::string type(png.data() + at + 4, png.data() + at + 8);
        // The CRC covers the type and the data but not the length, hence the start at 4 and the 4
        // extra bytes.
        const std::span<const std::uint8_t> typed(png.data() + at + 4, length + 4);
        EXPECT_EQ(U32Be(png, at + 8 + length), Crc32(typed)) << type << " chunk CRC";
        const Bytes data(png.data() + at + 8, png.data() + at + 8 + length);
        if (type == "IHDR") header = data;
        if (type == "IDAT") zlib.insert(zlib.end(), data.begin(), data.end());
        chunk_types.push_back(type);
        at += 12 + length;
    }
    // PNG allows more chunks, but the encoder is expected to write exactly these three in this
    // order.
    EXPECT_EQ(chunk_types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    if (header.size() != 13) {
        ADD_FAILURE() << "IHDR is " << header.size() << " bytes";
        return {};
    }
    const auto width = static_cast<int>(U32Be(header, 0));
    const auto height = static_cast<int>(U32Be(header, 4));
    // 8 bits per channel, RGBA, deflate, standard filters, no interlace
    EXPECT_EQ(Bytes(header.begin() + 8, header.end()), (Bytes{8, 6, 0, 0, 0}));

    // The least possible is 2 bytes of zlib header and 4 of Adler-32.
    if (zlib.size() < 6) {
        ADD_FAILURE() << "zlib stream too short";
        return {};
    }
    EXPECT_EQ(zlib[0] & 0x0f, 8) << "compression method deflate";
    // The two header bytes, read as one big-endian number, must be a multiple of 31: 0x7801 is
    // 30721, which is 31 times 991.
    EXPECT_EQ((zlib[0] << 8 | zlib[1]) % 31, 0) << "zlib header check bits";
    EXPECT_EQ(zlib[1] & 0x20, 0) << "no preset dictionary";
    Bytes raw;
    std::size_t pos = 2;
    for (bool last = false; !last;) {
        // A stored block starts with one flag byte, two bytes of length and two of its complement.
        if (zlib.size() - pos < 5) {
            ADD_FAILURE() << "stored block header runs past the end";
            return {};
        }
        // Bit 0 marks the last block and the two bits above it hold the type, 0 for stored. The
        // check below shifts out bit 0 alone, so the five padding bits have to be zero as well.
        last = (zlib[pos] & 1) != 0;
        EXPECT_EQ(zlib[pos] >> 1, 0) << "block type stored";
        // Deflate lengths are little-endian, unlike the big-endian numbers of PNG and zlib around
        // them. The second number is the first with its bits inverted: 0x0005 goes with 0xfffa.
        const auto len = U16Le(zlib, pos + 1);
        EXPECT_EQ(U16Le(zlib, pos + 3), ~len & 0xffff) << "NLEN";
        pos += 5;
        if (zlib.size() - pos < len) {
            ADD_FAILURE() << "stored block runs past the end";
            return {};
        }
        raw.insert(raw.end(), zlib.data() + pos, zlib.data() + pos + len);
        pos += len;
        ++decoded.stored_blocks;
    }
    EXPECT_EQ(zlib.size() - pos, 4u) << "only the Adler-32 follows the last block";
    // Taken over the unpacked bytes, without the block headers, so it also shows whether the
    // blocks were joined correctly.
    EXPECT_EQ(U32Be(zlib, pos), Adler32(raw));

    // Each row is one filter byte and 4 bytes a pixel: 16 pixels make 65 bytes, and 16 such rows
    // 1040. The size is checked before the loop indexes raw without bounds checks.
    const auto row_bytes = 1 + 4 * static_cast<std::size_t>(width);
    if (raw.size() != row_bytes * static_cast<std::size_t>(height)) {
        ADD_FAILURE() << "image data is " << raw.size() << " bytes";
        return {};
    }
    decoded.image = Image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        const auto row = static_cast<std::size_t>(y) * row_bytes;
        // Filter 0 means that the row is stored as it is, so the pixels below can be copied
        // without undoing a prediction.
        EXPECT_EQ(raw[row], 0) << "filter type of row " << y;
        for (int x = 0; x < width; ++x) {
            const auto p = row + 1 + 4 * static_cast<std::size_t>(x);
            decoded.image.pixels.push_back({raw[p], raw[p + 1], raw[p + 2], raw[p + 3]});
        }
    }
    return decoded;
}

// An image whose every pixel differs in each channel, so that swapped channels, mirrored
// rows or columns all show.
Image Gradient() {
    // For example column 2, row 3 is 32, 3, 133, 237. At 16 pixels a side no channel wraps: red
    // ends at 240, blue at 158, and alpha goes no lower than 225.
    Image image{kIconSize, kIconSize, {}};
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            image.pixels.push_back({static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y),
                                    static_cast<std::uint8_t>(0x80 + x + y),
                                    static_cast<std::uint8_t>(0xf0 - y)});
        }
    }
    return image;
}

TEST(Checksums, MatchTheKnownValues) {
    EXPECT_EQ(Crc32(AsBytes("")), 0u);
    EXPECT_EQ(Crc32(AsBytes("123456789")), 0xcbf43926u);
    // The second argument carries the CRC of the bytes before, so a checksum taken in two pieces
    // must equal the one taken whole.
    EXPECT_EQ(Crc32(AsBytes("56789"), Crc32(AsBytes("1234"))), 0xcbf43926u);
    EXPECT_EQ(Crc32(Bytes(70000, 0xff)), 0x80f95a0au);
    // The empty sum is 1 and not 0, because Adler-32 starts its first sum at 1.
    EXPECT_EQ(Adler32(AsBytes("")), 1u);
    EXPECT_EQ(Adler32(AsBytes("Wikipedia")), 0x11e60398u);
    EXPECT_EQ(Adler32(Bytes(70000, 0xff)), 0x2a286e81u);  // both sums wrap many times
}

// The order of the branches matters: cursor and prompt lie inside the screen's rectangle, so they
// are tested before it. The four screen corners are left out of the screen and fall through to the
// tile, which rounds the screen off; column 1, row 3 is one of them.
TEST(IconDescription, DrawsTheTerminalWindow) {
    const auto icon = TheIcon();
    ASSERT_EQ(icon.width, 16);
    ASSERT_EQ(icon.height, 16);
    const auto in = [](int v, int low, int high) { return v >= low && v <= high; };
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            SCOPED_TRACE("column " + std::to_string(x) + ", row " + std::to_string(y));
            const auto p = icon.At(x, y);
            const bool corner = (x == 0 || x == 15) && (y == 0 || y == 15);
            const bool screen_corner = (x == 1 || x == 14) && (y == 3 || y == 12);
            if (corner) {
                EXPECT_EQ(p, kClear);
            } else if (in(x, 6, 8) && in(y, 6, 9)) {
                EXPECT_EQ(p, kWhite) << "cursor";
            } else if ((x == 2 && y == 6) || (x == 4 && y == 7)) {
                EXPECT_EQ(p, kGrey) << "prompt";
            } else if (x == 3 && (y == 7 || y == 8)) {
                EXPECT_EQ(p, kWhite) << "prompt";
            } else if (in(x, 1, 14) && in(y, 3, 12) && !screen_corner) {
                EXPECT_EQ(p, kScreen);
            } else {
                // The tile may vary by one step around 0x11 as long as it stays grey and opaque.
                // The exact shade is checked at one pixel after the loops.
                EXPECT_TRUE(p.r == p.g && p.g == p.b && in(p.r, 0x10, 0x12) && p.a == 0xff)
                    << "opaque near-black tile";
            }
        }
    }
    EXPECT_EQ(icon.At(7, 2), kTile);
}

// 1064 bytes are the 40-byte header and 16 x 16 pixels of 4 bytes, 1024, which leaves no room for
// a separate mask after the pixels.
TEST(WindowsIconImage, IsAHeaderAndBottomUpBgraPixels) {
    const auto image = Gradient();
    const auto bytes = WindowsIconImage(image);
    ASSERT_EQ(bytes.size(), 1064u);
    const std::pair<std::size_t, std::uint32_t> fields[] = {
        {0, 40},     // header size
        {4, 16},     // width
        {8, 16},     // height, not doubled
        {16, 0},     // compression
        {20, 1024},  // image size
        {24, 0},     // horizontal resolution
        {28, 0},     // vertical resolution
        {32, 0},     // colours used
        {36, 0},     // colours important
    };
    for (const auto& [offset, value] : fields) {
        EXPECT_EQ(U32Le(bytes, offset), value) << "header field at " << offset;
    }
    EXPECT_EQ(U16Le(bytes, 12), 1u) << "planes";
    EXPECT_EQ(U16Le(bytes, 14), 32u) << "bits per pixel";
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Rows are stored from the bottom up: column 0, row 15 is at offset 40, right after
            // the header, and column 0, row 0 is at 40 + 240 * 4 = 1000.
            const auto at = 40 + static_cast<std::size_t>((15 - y) * 16 + x) * 4;
            const auto& p = image.At(x, y);
            EXPECT_EQ(Bytes(bytes.begin() + at, bytes.begin() + at + 4),
                      (Bytes{p.b, p.g, p.r, p.a}))
                << "at column " << x << ", row " << y;
        }
    }
}

// The colours checked here have equal red, green and blue, so this test shows where pixels land
// but not the order of their channels; the gradient test covers that.
TEST(WindowsIconImage, OfTheIcon) {
    const auto bytes = WindowsIconImage(TheIcon());
    ASSERT_EQ(bytes.size(), 1064u);
    const auto pixel = [&](int x, int y) {
        const auto at = 40 + static_cast<std::size_t>((15 - y) * 16 + x) * 4;
        return Bytes(bytes.data() + at, bytes.data() + at + 4);
    };
    EXPECT_EQ(Bytes(bytes.begin() + 40, bytes.begin() + 44), (Bytes{0, 0, 0, 0}))
        << "the first pixel stored is the bottom-left corner";
    // The second pixel stored, column 1 of the bottom row, is already tile: the clear corner is
    // one pixel wide.
    EXPECT_EQ(Bytes(bytes.begin() + 44, bytes.begin() + 48), (Bytes{0x11, 0x11, 0x11, 0xff}));
    EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0, 0, 0, 0}))
        << "the last pixel stored is the top-right corner";
    EXPECT_EQ(pixel(7, 7), (Bytes{0xff, 0xff, 0xff, 0xff})) << "cursor";
    EXPECT_EQ(pixel(7, 10), (Bytes{0x30, 0x30, 0x30, 0xff})) << "screen below the cursor";
    EXPECT_EQ(pixel(7, 5), (Bytes{0x30, 0x30, 0x30, 0xff})) << "screen above the cursor";
    EXPECT_EQ(pixel(2, 6), (Bytes{0x64, 0x64, 0x64, 0xff})) << "prompt";
}

TEST(WindowsIconGroup, ListsTheOneImage) {
    // A 6-byte header and one 14-byte entry, little-endian. The size 0x0428 is that of the bytes
    // WindowsIconImage returns, so the two have to change together.
    const Bytes expected = {0,    0,    1, 0, 1, 0,         // reserved, icon, one entry
                            16,   16,   0, 0, 1, 0, 32, 0,  // 16x16, planes 1, 32 bpp
                            0x28, 0x04, 0, 0, 1, 0};        // 1064 bytes, id 1
    EXPECT_EQ(WindowsIconGroup(TheIcon()), expected);
}

// The gradient is used because the icon's own greys would hide swapped channels.
TEST(Png, DecodesToTheImage) {
    const auto image = Gradient();
    const auto decoded = DecodePng(EncodePng(image));
    EXPECT_EQ(decoded.image.width, 16);
    EXPECT_EQ(decoded.image.height, 16);
    EXPECT_EQ(decoded.image.pixels, image.pixels);
}

TEST(IconFiles, EverySizeIsTheIconInWholePixels) {
    const auto icon = TheIcon();
    const auto files = IconFiles(icon);
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const auto& file : files)
        names.push_back(file.name);
    // The order counts as well as the names: the last two files are picked by index at the end of
    // this test.
    EXPECT_EQ(names,
              (std::vector<std::string>{"zelnory-16.png", "zelnory-32.png", "zelnory-48.png",
                                        "zelnory-64.png", "zelnory-128.png", "zelnory-256.png",
                                        "icon-image.bin", "icon-group.bin"}));
    for (const auto& file : files) {
        if (!file.name.ends_with(".png")) continue;
        SCOPED_TRACE(file.name);
        // "zelnory-" is 8 characters long, and stoi stops at the dot, so "zelnory-128.png" gives
        // 128.
        const int size = std::stoi(file.name.substr(8));
        const auto decoded = DecodePng(file.bytes);
        ASSERT_EQ(decoded.image.width, size);
        ASSERT_EQ(decoded.image.height, size);
        // Each icon pixel becomes a square of this many pixels a side. At size 48 the factor is 3,
        // and column 47 comes from icon column 15.
        const int factor = size / 16;
        // Mismatches are counted and checked once, since a wrong scale could otherwise report up
        // to 65536 failures for the largest picture.
        int mismatches = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                if (decoded.image.At(x, y) != icon.At(x / factor, y / factor)) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
        // 256 px of RGBA is more than one stored block can hold.
        if (size == 256) {
            // The rows come to 256 * 1025 = 262400 bytes, and a stored block holds at most 65535,
            // so at least five are needed.
            EXPECT_GT(decoded.stored_blocks, 1);
        }
    }
    EXPECT_EQ(files[6].bytes, WindowsIconImage(icon));
    EXPECT_EQ(files[7].bytes, WindowsIconGroup(icon));
}

// A description that parses, with one line replaced or added to break it.
std::string Description(int rows = 16, std::string_view row = "kkkkkkkkkkkkkkkk") {
    std::string text = "# test\n[palette]\nk 111111ff tile\n. 00000000\n\n[pixels]\n";
    for (int i = 0; i < rows; ++i)
        text += std::string(row) + "\n";
    return text;
}

// Changes the first occurrence, which for a pixel row means row 1. The text has to be present:
// otherwise find gives npos and replace throws.
std::string Replace(std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(ParseDescription, ReadsCommentsBlankLinesAndCrLf) {
    // One clear pixel in the top-left corner makes the picture lopsided, so a shift by a column or
    // a row would show in the three pixels checked.
    auto text = Replace(Description(), "kkkkkkkkkkkkkkkk", ".kkkkkkkkkkkkkkk");
    std::string crlf;
    for (const char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The same picture with LF line ends, with CR LF, and with a comment and blank lines after the
    // pixels.
    for (const auto& variant : {text, crlf, text + "\n# trailing comment\n\n"}) {
        const auto image = ParseDescription(variant);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->At(0, 0), kClear);
        EXPECT_EQ(image->At(1, 0), kTile);
        EXPECT_EQ(image->At(0, 1), kTile);
    }
}

TEST(ParseDescription, RefusesBrokenDescriptions) {
    const std::string row = "kkkkkkkkkkkkkkkk";
    // Each text is paired with a part of the message it must give. Lines and rows count from 1,
    // columns from 0. Too few rows can be known only at the end of the text, so that message names
    // no line, while a 17th row is reported on its own line, 23.
    const std::pair<std::string, std::string> cases[] = {
        {"", "no [palette] section"},
        {"[palette]\nk 111111ff\n", "no [pixels] section"},
        {"kkkk\n[palette]\n", "line 1: expected a [palette] section"},
        {"[pixels]\n" + row + "\n", "line 1: the [pixels] section comes before any [palette]"},
        {Description() + "[palette]\n", "line 23: a second [palette] section"},
        {Description(15), "15 rows of pixels; the picture needs 16"},
        {Description(17), "line 23: more than 16 rows of pixels"},
        {Description(0), "0 rows of pixels"},
        {Replace(Description(), row + "\n" + row, row + "\n" + row.substr(1)),
         "line 8: row 2 has 15 pixels; every row needs 16"},
        {Replace(Description(), row, row + "k"), "line 7: row 1 has 17 pixels"},
        {Replace(Description(), row, "kkkkkxkkkkkkkkkk"),
         "line 7: 'x' at column 5 is not in the palette"},
        {Replace(Description(), row, "kkkkkkkkkkkkkkk\x01"),
         "line 7: byte 0x01 at column 15 is not in the palette"},
        {Replace(Description(), row, " kkkkkkkkkkkkkkk"),
         "line 7: byte 0x20 at column 0 is not in the palette"},
        {Replace(Description(), "111111ff", "11111"),
         "line 3: colour \"11111\" of 'k' is not 8 hex digits RRGGBBAA"},
        {Replace(Description(), "111111ff", "11111g11"), "line 3: colour \"11111g11\""},
        {Replace(Description(), "111111ff", "111111ff00"), "is not 8 hex digits"},
        {Replace(Description(), ". 00000000", "k 00000000"),
         "line 4: 'k' is already in the palette"},
        {Replace(Description(), ". 00000000", "kk 00000000"), "line 4: a palette line is"},
        {Replace(Description(), ". 00000000", "."), "line 4: a palette line is"},
        {Replace(Description(), ". 00000000", "[ 00000000"), "'[' cannot be a palette character"},
        {Replace(Description(), ". 00000000", "\t 00000000"),
         "byte 0x09 cannot be a palette character"},
    };
    for (const auto& [text, message] : cases) {
        const auto image = ParseDescription(text);
        // Stops the test if a text is accepted, because there would be no error to read below.
        ASSERT_FALSE(image) << "accepted:\n" << text;
        EXPECT_NE(image.error().find(message), std::string::npos)
            << "message: " << image.error() << "\nexpected: " << message;
    }
}

// Gives each test a folder of its own, named after the test, so tests running at the same time do
// not touch each other's files.
class GeneratorCommand : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::path(testing::TempDir()) /
               ("zelnory-icon-gen-" +
                std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was cut short never reached TearDown, so leftovers are removed before the
        // folder is made.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

TEST_F(GeneratorCommand, WritesEveryFile) {
    const auto out = dir_ / "out" / "icons";  // made if missing
    // The arguments are views, so the text has to be kept in a variable that outlives them.
    const std::string out_text = out.string();
    const std::string_view args[] = {ZELNORY_ICON_DESCRIPTION, out_text};
    std::ostringstream err;
    ASSERT_EQ(icon::Run(args, err), 0) << err.str();
    // A successful run prints nothing.
    EXPECT_EQ(err.str(), "");
    for (const auto& file : IconFiles(TheIcon())) {
        const auto written = ReadText(out / file.name);
        EXPECT_EQ(Bytes(written.begin(), written.end()), file.bytes) << file.name;
    }
}

TEST_F(GeneratorCommand, RefusesBadInputWithAMessage) {
    const auto bad = (dir_ / "bad.txt").string();
    // The stream is a temporary and is closed at the end of the statement, so the file is complete
    // before the command reads it.
    std::ofstream(bad) << Description(3);
    const auto blocker = (dir_ / "plain-file").string();
    std::ofstream(blocker) << "x";
    // A path below a regular file cannot be created as a folder, which makes the command fail at
    // its output and not at its input.
    const auto under_blocker = blocker + "/icons";
    const auto missing = (dir_ / "missing.txt").string();
    const auto out = (dir_ / "out").string();
    const std::string dir = dir_.string();

    // The texts after "cannot open" and "cannot read" come from the system. A folder given as the
    // description can be opened, and it is the reading that fails.
    const std::pair<std::vector<std::string_view>, std::string> cases[] = {
        {{}, "usage: zelnory-icon-gen <description.txt> <out-dir>"},
        {{ZELNORY_ICON_DESCRIPTION}, "usage:"},
        {{ZELNORY_ICON_DESCRIPTION, out, "extra"}, "usage:"},
        {{missing, out}, "zelnory-icon-gen: " + missing + ": cannot open: No such file"},
        {{dir, out}, "zelnory-icon-gen: " + dir + ": cannot read: Is a directory"},
        {{bad, out}, "zelnory-icon-gen: " + bad + ": 3 rows of pixels; the picture needs 16"},
        {{ZELNORY_ICON_DESCRIPTION, under_blocker}, "zelnory-icon-gen: cannot create "},
    };
    for (const auto& [args, message] : cases) {
        std::ostringstream err;
        // Wrong usage, unreadable input and failed output share the exit status 1; the message
        // tells them apart.
        EXPECT_EQ(icon::Run(args, err), 1) << message;
        EXPECT_NE(err.str().find(message), std::string::npos)
            << "stderr: " << err.str() << "expected: " << message;
        EXPECT_TRUE(err.str().ends_with("\n"));
    }
    // Several cases name this folder, so its absence shows that the arguments and the description
    // are checked before any output folder is made.
    EXPECT_FALSE(std::filesystem::exists(out)) << "nothing is written for bad input";
}

}  // namespace
}  // namespace zelnory::icon
