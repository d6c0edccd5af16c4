#include "tests/resources/resource_checks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

namespace zelnory::pe {
namespace {

using Span = std::span<const std::uint8_t>;

std::uint32_t Le(Span bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = (value << 8) | bytes[at + i];
    return value;
}

// "differs from <what>: ..." with the first differing byte, or nothing when equal.
void CompareBytes(Findings& findings, std::string_view what, Span actual, Span expected) {
    if (std::ranges::equal(actual, expected)) return;
    std::string finding = std::string(what) + ":";
    if (actual.size() != expected.size()) {
        finding += " " + std::to_string(actual.size()) + " bytes where " +
                   std::to_string(expected.size()) + " were expected;";
    }
    const auto [a, e] = std::ranges::mismatch(actual, expected);
    if (a != actual.end() && e != expected.end()) {
        finding += " first difference at byte " + std::to_string(a - actual.begin()) + " (" +
                   Hex(*a) + ", expected " + Hex(*e) + ")";
    }
    findings.push_back(std::move(finding));
}

// A little-endian field of a fixed layout.
struct Field {
    std::string_view name;
    std::size_t offset;
    std::size_t width;
    std::uint32_t value;
};

void CheckFields(Findings& findings, std::string_view what, Span bytes,
                 std::span<const Field> fields) {
    for (const auto& field : fields) {
        if (field.offset + field.width > bytes.size()) {
            findings.push_back(std::string(what) + " " + std::string(field.name) + ": missing");
            continue;
        }
        const auto value = Le(bytes, field.offset, field.width);
        if (value != field.value) {
            findings.push_back(std::string(what) + " " + std::string(field.name) + " is " +
                               Hex(value) + ", expected " + Hex(field.value));
        }
    }
}

// ---- directory ------------------------------------------------------------------------------

struct Leaf {
    std::uint32_t type;
    std::uint32_t id;
    std::uint32_t language;
    friend bool operator==(const Leaf&, const Leaf&) = default;
};

// RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST; ids in ascending type order as the directory
// sorts them.
constexpr std::array<Leaf, 4> kLeaves = {{{3, 1, 0}, {14, 3, 0}, {16, 1, 0}, {24, 1, 1033}}};

std::string Describe(const Leaf& leaf) {
    return "type " + std::to_string(leaf.type) + " id " + std::to_string(leaf.id) + " language " +
           std::to_string(leaf.language);
}

std::string Describe(const DirectoryTable& table) {
    constexpr std::array<std::string_view, 3> kLevels = {"type", "name", "language"};
    return std::string(kLevels.at(static_cast<std::size_t>(table.level))) +
           " table at file offset " + Hex(static_cast<std::uint32_t>(table.file_offset));
}

// ---- icon -----------------------------------------------------------------------------------

constexpr int kIconSide = 16;
constexpr std::size_t kHeaderSize = 40;
constexpr std::size_t kImageSize = kHeaderSize + kIconSide * kIconSide * 4;

enum class Pixel { kClear, kTile, kScreen, kGrey, kWhite };

std::string_view Name(Pixel pixel) {
    switch (pixel) {
        case Pixel::kClear:
            return "fully transparent";
        case Pixel::kTile:
            return "near-black tile (0x101010 to 0x121212)";
        case Pixel::kScreen:
            return "screen 0x303030";
        case Pixel::kGrey:
            return "prompt grey 0x646464";
        case Pixel::kWhite:
            return "white 0xffffff";
    }
    return "?";
}

// The picture, column x and row y counted from the top left.
Pixel Expected(int x, int y) {
    const auto edge = [](int v, int low, int high) { return v == low || v == high; };
    if (edge(x, 0, 15) && edge(y, 0, 15)) return Pixel::kClear;
    if ((x >= 6 && x <= 8 && y >= 6 && y <= 9) || (x == 3 && (y == 7 || y == 8))) {
        return Pixel::kWhite;
    }
    if ((x == 2 && y == 6) || (x == 4 && y == 7)) return Pixel::kGrey;
    if (x >= 1 && x <= 14 && y >= 3 && y <= 12 && !(edge(x, 1, 14) && edge(y, 3, 12))) {
        return Pixel::kScreen;
    }
    return Pixel::kTile;
}

bool Matches(Pixel pixel, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
    const bool grey = b == g && g == r;
    switch (pixel) {
        case Pixel::kClear:
            return a == 0;
        case Pixel::kTile:
            return a == 0xff && grey && r >= 0x10 && r <= 0x12;
        case Pixel::kScreen:
            return a == 0xff && grey && r == 0x30;
        case Pixel::kGrey:
            return a == 0xff && grey && r == 0x64;
        case Pixel::kWhite:
            return a == 0xff && grey && r == 0xff;
    }
    return false;
}

// ---- manifest -------------------------------------------------------------------------------

enum class Form { kStart, kEmpty, kText };

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct Element {
    std::string path;  // names from the root down, joined by '/'
    Form form = Form::kStart;
    Attributes attributes;
    std::string text;
    std::size_t line = 0;
};

struct ExpectedElement {
    std::string_view path;
    Form form;
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    std::string_view text = {};
};

// Stands for the application's own identity, which follows a rule rather than one value.
constexpr std::string_view kOwnIdentity = "<reverse-domain>.Zelnory";

const std::vector<ExpectedElement>& ExpectedElements() {
    static const std::vector<ExpectedElement> kElements = {
        {"assembly",
         Form::kStart,
         {{"xmlns", "urn:schemas-microsoft-com:asm.v1"}, {"manifestVersion", "1.0"}}},
        {"assembly/assemblyIdentity",
         Form::kEmpty,
         {{"type", "win32"},
          {"name", kOwnIdentity},
          {"version", "1.0.0.0"},
          {"processorArchitecture", "*"}}},
        {"assembly/compatibility",
         Form::kStart,
         {{"xmlns", "urn:schemas-microsoft-com:compatibility.v1"}}},
        {"assembly/compatibility/application", Form::kStart, {}},
        {"assembly/compatibility/application/supportedOS",
         Form::kEmpty,
         {{"Id", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}}},
        {"assembly/compatibility/application/supportedOS",
         Form::kEmpty,
         {{"Id", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"}}},
        {"assembly/compatibility/application/supportedOS",
         Form::kEmpty,
         {{"Id", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"}}},
        {"assembly/compatibility/application/supportedOS",
         Form::kEmpty,
         {{"Id", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"}}},
        {"assembly/application", Form::kStart, {{"xmlns", "urn:schemas-microsoft-com:asm.v3"}}},
        {"assembly/application/windowsSettings", Form::kStart, {}},
        {"assembly/application/windowsSettings/dpiAware",
         Form::kText,
         {{"xmlns", "http://schemas.microsoft.com/SMI/2005/WindowsSettings"}},
         "true"},
        {"assembly/application/windowsSettings/dpiAwareness",
         Form::kText,
         {{"xmlns", "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}},
         "permonitorv2,system"},
        {"assembly/trustInfo", Form::kStart, {{"xmlns", "urn:schemas-microsoft-com:asm.v3"}}},
        {"assembly/trustInfo/security", Form::kStart, {}},
        {"assembly/trustInfo/security/requestedPrivileges", Form::kStart, {}},
        {"assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel",
         Form::kEmpty,
         {{"level", "asInvoker"}, {"uiAccess", "false"}}},
        {"assembly/dependency", Form::kStart, {}},
        {"assembly/dependency/dependentAssembly", Form::kStart, {}},
        {"assembly/dependency/dependentAssembly/assemblyIdentity",
         Form::kEmpty,
         {{"type", "win32"},
          {"name", "Microsoft.Windows.Common-Controls"},
          {"version", "6.0.0.0"},
          {"processorArchitecture", "*"},
          {"publicKeyToken", "6595b64144ccf1df"},
          {"language", "*"}}},
    };
    return kElements;
}

constexpr std::string_view kDeclaration =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

std::string_view FormName(Form form) {
    switch (form) {
        case Form::kStart:
            return "a start tag with child elements";
        case Form::kEmpty:
            return "an empty-element tag";
        case Form::kText:
            return "an element with text content";
    }
    return "?";
}

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
}

// The application identity: at least a two-label domain, reversed, and then "Zelnory".
bool IsOwnIdentity(std::string_view name) {
    std::vector<std::string_view> labels;
    for (std::size_t start = 0;;) {
        const auto dot = name.find('.', start);
        labels.push_back(name.substr(start, dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (labels.size() < 3 || labels.back() != "Zelnory") return false;
    for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
        const auto label = labels[i];
        if (label.empty() || label.front() == '-' || label.back() == '-') return false;
        for (const char c : label) {
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
        }
    }
    return true;
}

// One line of the manifest body: a start tag, an end tag, an empty-element tag, or a start tag,
// text and end tag. Attributes are separated by one space and quoted with double quotes.
struct Tag {
    enum class Kind { kStart, kEnd, kEmpty, kText } kind = Kind::kStart;
    std::string name;
    Attributes attributes;
    std::string text;
};

std::optional<Tag> ParseTag(std::string_view line) {
    Tag tag;
    std::size_t at = 0;
    const auto name = [&]() {
        const std::size_t start = at;
        while (at < line.size() && IsNameChar(line[at]))
            ++at;
        return std::string(line.substr(start, at - start));
    };
    if (line.starts_with("</")) {
        at = 2;
        tag.kind = Tag::Kind::kEnd;
        tag.name = name();
        if (tag.name.empty() || line.substr(at) != ">") return std::nullopt;
        return tag;
    }
    if (!line.starts_with("<")) return std::nullopt;
    at = 1;
    tag.name = name();
    if (tag.name.empty()) return std::nullopt;
    while (at < line.size() && line[at] == ' ') {
        ++at;
        std::string attribute = name();
        if (attribute.empty() || line.substr(at, 2) != "=\"") return std::nullopt;
        at += 2;
        const auto close = line.find('"', at);
        if (close == std::string_view::npos) return std::nullopt;
        const auto value = line.substr(at, close - at);
        if (value.find_first_of("<&>") != std::string_view::npos) return std::nullopt;
        tag.attributes.emplace_back(std::move(attribute), std::string(value));
        at = close + 1;
    }
    const auto rest = line.substr(at);
    if (rest == "/>") {
        tag.kind = Tag::Kind::kEmpty;
    } else if (rest == ">") {
        tag.kind = Tag::Kind::kStart;
    } else if (rest.starts_with(">") && rest.ends_with("</" + tag.name + ">")) {
        tag.kind = Tag::Kind::kText;
        tag.text = std::string(rest.substr(1, rest.size() - tag.name.size() - 4));
        if (tag.text.empty() || tag.text.find_first_of("<&>") != std::string::npos) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    return tag;
}

// The elements of the manifest, with findings about its layout.
std::vector<Element> ReadManifestLines(std::string_view text, Findings& findings) {
    std::vector<Element> elements;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty() || lines.front() != kDeclaration) {
        findings.push_back("line 1 is not the XML declaration " + std::string(kDeclaration));
    }

    std::vector<std::string> open;  // names of the open elements
    bool wants_empty_line = false;  // the previous line opened the root or ended a root child
    bool previous_empty = false;
    bool root_closed = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t number = i + 1;
        const auto line = lines[i];
        const auto where = "line " + std::to_string(number);
        if (root_closed) {
            findings.push_back(where + " follows the root's end tag");
            break;
        }
        if (line.empty()) {
            if (!wants_empty_line || previous_empty) {
                findings.push_back(where + " is an empty line where none belongs");
            }
            previous_empty = true;
            continue;
        }
        if (wants_empty_line && !previous_empty) {
            findings.push_back(where + " should be preceded by an empty line");
        }
        previous_empty = false;

        const auto indent = line.find_first_not_of(' ');
        const auto tag = ParseTag(line.substr(indent == std::string_view::npos ? 0 : indent));
        if (!tag) {
            findings.push_back(where + " is not one tag, or one element with text: \"" +
                               std::string(line) + "\"");
            wants_empty_line = false;
            continue;
        }
        if (tag->kind == Tag::Kind::kEnd && open.empty()) {
            findings.push_back(where + " ends an element that was never started");
            continue;
        }
        const std::size_t depth = open.size() - (tag->kind == Tag::Kind::kEnd ? 1 : 0);
        if (indent != 2 * depth) {
            findings.push_back(where + " is indented by " + std::to_string(indent) +
                               " spaces, expected " + std::to_string(2 * depth));
        }
        if (open.empty() && tag->kind != Tag::Kind::kStart) {
            findings.push_back(where + " should start the root element");
        }
        if (tag->kind == Tag::Kind::kEnd) {
            if (tag->name != open.back()) {
                findings.push_back(where + " ends \"" + tag->name + "\" inside \"" + open.back() +
                                   "\"");
            }
            open.pop_back();
            if (open.empty()) root_closed = true;
        } else {
            Element element;
            std::string path;
            for (const auto& name : open)
                path += name + "/";
            element.path = path + tag->name;
            element.form = tag->kind == Tag::Kind::kStart   ? Form::kStart
                           : tag->kind == Tag::Kind::kEmpty ? Form::kEmpty
                                                            : Form::kText;
            element.attributes = tag->attributes;
            element.text = tag->text;
            element.line = number;
            elements.push_back(std::move(element));
            if (tag->kind == Tag::Kind::kStart) open.push_back(tag->name);
        }
        wants_empty_line = open.size() == 1;
    }
    if (!root_closed) findings.push_back("the root element is not closed");
    // A start tag with no element inside is an element without content: it should have been an
    // empty-element tag.
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const bool has_child =
            i + 1 < elements.size() && elements[i + 1].path.starts_with(elements[i].path + "/");
        if (elements[i].form == Form::kStart && !has_child) {
            findings.push_back("line " + std::to_string(elements[i].line) + ": \"" +
                               elements[i].path + "\" has no content but no empty-element tag");
        }
    }
    return elements;
}

// ---- version information --------------------------------------------------------------------

std::u16string Wide(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// The text of a text block's value, if it holds value_length units ending in one zero.
std::optional<std::u16string> TextValue(const VersionBlock& block) {
    if (block.value.size() != 2 * std::size_t{block.value_length} || block.value_length == 0) {
        return std::nullopt;
    }
    std::u16string text;
    for (std::size_t i = 0; i + 1 < block.value.size(); i += 2) {
        text.push_back(static_cast<char16_t>(block.value[i] | (block.value[i + 1] << 8)));
    }
    if (text.back() != 0) return std::nullopt;
    text.pop_back();
    if (text.find(u'\0') != std::u16string::npos) return std::nullopt;
    return text;
}

// "Comments": one line that names Zelnory and gives its web address.
bool IsCredit(std::u16string_view text) {
    if (text.empty()) return false;
    for (const char16_t c : text) {
        if (c < 0x20 || c >= 0x7f) return false;
    }
    const auto address = text.find(u"https://");
    if (!text.starts_with(u"Zelnory ") || address == std::u16string_view::npos) return false;
    auto url = text.substr(address + 8);
    url = url.substr(0, url.find(u' '));
    return url.find(u'.') != std::u16string_view::npos &&
           url.find(u"zelnory") != std::u16string_view::npos;
}

struct ExpectedString {
    std::string_view key;
    std::optional<std::string_view> value;  // none: the credit rule
};

std::optional<std::array<std::uint32_t, 3>> VersionParts(std::string_view version) {
    std::array<std::uint32_t, 3> parts{};
    const char* at = version.data();
    const char* end = version.data() + version.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            if (at == end || *at != '.') return std::nullopt;
            ++at;
        }
        const auto [next, error] = std::from_chars(at, end, parts[i]);
        if (error != std::errc{} || parts[i] > 0xffff) return std::nullopt;
        at = next;
    }
    if (at != end) return std::nullopt;
    return parts;
}

// Checks key, type and value length of a block; the value itself is left to the caller.
void CheckBlockHead(Findings& findings, const VersionBlock& block, std::string_view key,
                    std::uint16_t type, std::uint16_t value_length) {
    const std::string name = "version block \"" + Narrow(block.key) + "\"";
    if (block.key != Wide(key)) {
        findings.push_back(name + " where \"" + std::string(key) + "\" was expected");
    }
    if (block.type != type) {
        findings.push_back(name + " has type " + std::to_string(block.type) + ", expected " +
                           std::to_string(type));
    }
    if (block.value_length != value_length) {
        findings.push_back(name + " has value length " + std::to_string(block.value_length) +
                           ", expected " + std::to_string(value_length));
    }
}

void CheckChildCount(Findings& findings, const VersionBlock& block, std::size_t count) {
    if (block.children.size() != count) {
        findings.push_back("version block \"" + Narrow(block.key) + "\" holds " +
                           std::to_string(block.children.size()) + " blocks, expected " +
                           std::to_string(count));
    }
}

const Resource* Find(const ResourceDirectory& directory, std::uint32_t type) {
    for (const auto& resource : directory.resources) {
        if (resource.type == type) return &resource;
    }
    return nullptr;
}

}  // namespace

Findings CheckDirectory(const ResourceDirectory& directory) {
    Findings findings;
    for (std::size_t i = 0; i < directory.tables.size(); ++i) {
        const auto& table = directory.tables[i];
        const auto what = Describe(table);
        if (table.time_stamp != 0) {
            findings.push_back(what + " has time stamp " + Hex(table.time_stamp));
        }
        if (table.major_version != 0 || table.minor_version != 0) {
            findings.push_back(what + " has version " + std::to_string(table.major_version) + "." +
                               std::to_string(table.minor_version));
        }
        if (table.characteristics != 0) {
            findings.push_back(what + " has characteristics " + Hex(table.characteristics));
        }
        if (table.named_entries != 0) {
            findings.push_back(what + " has " + std::to_string(table.named_entries) +
                               " entries by name");
        }
        const std::size_t expected_entries = table.level == 0 ? kLeaves.size() : 1;
        if (table.named_entries + std::size_t{table.id_entries} != expected_entries) {
            findings.push_back(what + " has " +
                               std::to_string(table.named_entries + table.id_entries) +
                               " entries, expected " + std::to_string(expected_entries));
        }
    }
    std::vector<Leaf> leaves;
    for (const auto& resource : directory.resources) {
        const Leaf leaf{resource.type, resource.id, resource.language};
        leaves.push_back(leaf);
        if (resource.code_page != 0) {
            findings.push_back(Describe(leaf) + " has code page " +
                               std::to_string(resource.code_page));
        }
        if (resource.reserved != 0) {
            findings.push_back(Describe(leaf) + " has reserved field " + Hex(resource.reserved));
        }
        if (!resource.type_name.empty() || !resource.id_name.empty() ||
            !resource.language_name.empty()) {
            findings.push_back(Describe(leaf) + " is keyed by name (\"" +
                               Narrow(resource.type_name) + "\" / \"" + Narrow(resource.id_name) +
                               "\" / \"" + Narrow(resource.language_name) + "\")");
        }
    }
    if (!std::ranges::equal(leaves, kLeaves)) {
        std::string list;
        for (const auto& leaf : leaves)
            list += (list.empty() ? "" : "; ") + Describe(leaf);
        findings.push_back("the directory lists [" + list +
                           "], expected [type 3 id 1 language 0; type 14 id 3 language 0; "
                           "type 16 id 1 language 0; type 24 id 1 language 1033]");
    }
    return findings;
}

Findings CheckIconImage(std::span<const std::uint8_t> image) {
    Findings findings;
    if (image.size() != kImageSize) {
        findings.push_back("icon image has " + std::to_string(image.size()) + " bytes, expected " +
                           std::to_string(kImageSize));
        return findings;
    }
    static constexpr std::array<Field, 11> kHeader = {{
        {"header size", 0, 4, 40},
        {"width", 4, 4, 16},
        {"height", 8, 4, 16},
        {"planes", 12, 2, 1},
        {"bits per pixel", 14, 2, 32},
        {"compression", 16, 4, 0},
        {"image size", 20, 4, 1024},
        {"horizontal resolution", 24, 4, 0},
        {"vertical resolution", 28, 4, 0},
        {"colours used", 32, 4, 0},
        {"colours important", 36, 4, 0},
    }};
    CheckFields(findings, "icon image", image, kHeader);
    for (int y = 0; y < kIconSide; ++y) {
        for (int x = 0; x < kIconSide; ++x) {
            // bottom row first, B G R A
            const std::size_t at =
                kHeaderSize + (static_cast<std::size_t>(kIconSide - 1 - y) * kIconSide +
                               static_cast<std::size_t>(x)) *
                                  4;
            const Pixel pixel = Expected(x, y);
            if (!Matches(pixel, image[at], image[at + 1], image[at + 2], image[at + 3])) {
                findings.push_back("icon pixel at column " + std::to_string(x) + " row " +
                                   std::to_string(y) + " is BGRA " + Hex(image[at]) + " " +
                                   Hex(image[at + 1]) + " " + Hex(image[at + 2]) + " " +
                                   Hex(image[at + 3]) + ", expected " + std::string(Name(pixel)));
            }
        }
    }
    return findings;
}

Findings CheckIconGroup(std::span<const std::uint8_t> group) {
    Findings findings;
    if (group.size() != 20) {
        findings.push_back("icon group has " + std::to_string(group.size()) +
                           " bytes, expected 20");
    }
    static constexpr std::array<Field, 11> kGroup = {{
        {"reserved", 0, 2, 0},
        {"type", 2, 2, 1},
        {"count", 4, 2, 1},
        {"entry width", 6, 1, 16},
        {"entry height", 7, 1, 16},
        {"entry colour count", 8, 1, 0},
        {"entry reserved", 9, 1, 0},
        {"entry planes", 10, 2, 1},
        {"entry bits per pixel", 12, 2, 32},
        {"entry image size", 14, 4, 1064},
        {"entry image id", 18, 2, 1},
    }};
    CheckFields(findings, "icon group", group, kGroup);
    return findings;
}

Findings CheckManifest(std::string_view text) {
    Findings findings;
    if (text.starts_with("\xEF\xBB\xBF")) findings.push_back("the manifest starts with a BOM");
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') continue;
        if (c < 0x20 || c >= 0x7f) {
            findings.push_back("manifest byte " + std::to_string(i) + " is " + Hex(c) +
                               (c == '\r' ? " (lines end in a line feed only)" : ""));
            break;
        }
    }
    if (!text.ends_with('\n')) findings.push_back("the manifest does not end with a line feed");

    const auto elements = ReadManifestLines(text, findings);
    const auto& expected = ExpectedElements();
    for (std::size_t i = 0; i < std::max(elements.size(), expected.size()); ++i) {
        if (i >= elements.size()) {
            findings.push_back("manifest element \"" + std::string(expected[i].path) +
                               "\" is missing");
            continue;
        }
        const auto& element = elements[i];
        const auto where =
            "manifest line " + std::to_string(element.line) + " (\"" + element.path + "\")";
        if (i >= expected.size()) {
            findings.push_back(where + " is one element too many");
            continue;
        }
        const auto& want = expected[i];
        if (element.path != want.path) {
            findings.push_back(where + " where \"" + std::string(want.path) + "\" was expected");
            continue;
        }
        if (element.form != want.form) {
            findings.push_back(where + " is " + std::string(FormName(element.form)) +
                               ", expected " + std::string(FormName(want.form)));
        }
        if (element.text != want.text) {
            findings.push_back(where + " has text \"" + element.text + "\", expected \"" +
                               std::string(want.text) + "\"");
        }
        std::string names;
        std::string wanted_names;
        for (const auto& attribute : element.attributes)
            names += " " + attribute.first;
        for (const auto& attribute : want.attributes)
            wanted_names += " " + std::string(attribute.first);
        if (names != wanted_names) {
            findings.push_back(where + " has the attributes" + names + ", expected" + wanted_names);
            continue;
        }
        for (std::size_t a = 0; a < want.attributes.size(); ++a) {
            const auto& [name, value] = element.attributes[a];
            const bool good = want.attributes[a].second == kOwnIdentity
                                  ? IsOwnIdentity(value)
                                  : value == want.attributes[a].second;
            if (!good) {
                findings.push_back(where + " has " + name + "=\"" + value + "\", expected " +
                                   std::string(want.attributes[a].second));
            }
        }
    }
    return findings;
}

Findings CheckVersionInfo(std::span<const std::uint8_t> data, std::string_view version) {
    Findings findings;
    const auto parts = VersionParts(version);
    if (!parts) {
        findings.push_back("the product version \"" + std::string(version) +
                           "\" is not major.minor.patch");
        return findings;
    }
    const auto root = ParseVersionBlock(data);
    if (!root) {
        findings.push_back("version resource: " + root.error());
        return findings;
    }
    if (root->length != data.size()) {
        findings.push_back("version resource has " + std::to_string(data.size()) +
                           " bytes, its root block " + std::to_string(root->length));
    }
    CheckBlockHead(findings, *root, "VS_VERSION_INFO", 0, 52);
    if (root->value.size() == 52) {
        const std::array<Field, 13> fixed = {{
            {"signature", 0, 4, 0xFEEF04BD},
            {"structure version", 4, 4, 0x00010000},
            {"file version (high)", 8, 4, (*parts)[0] << 16 | (*parts)[1]},
            {"file version (low)", 12, 4, (*parts)[2] << 16},
            {"product version (high)", 16, 4, 0},
            {"product version (low)", 20, 4, 0},
            {"file flags mask", 24, 4, 0x3F},
            {"file flags", 28, 4, 0},
            {"file operating system", 32, 4, 0x00040004},
            {"file type", 36, 4, 1},
            {"file subtype", 40, 4, 0},
            {"file date (high)", 44, 4, 0},
            {"file date (low)", 48, 4, 0},
        }};
        CheckFields(findings, "version fixed part", root->value, fixed);
    }
    CheckChildCount(findings, *root, 2);
    if (root->children.size() >= 1) {
        const auto& string_info = root->children[0];
        CheckBlockHead(findings, string_info, "StringFileInfo", 1, 0);
        CheckChildCount(findings, string_info, 1);
        if (!string_info.children.empty()) {
            const auto& table = string_info.children[0];
            CheckBlockHead(findings, table, "000004b0", 1, 0);
            const std::array<ExpectedString, 5> strings = {{
                {"Comments", std::nullopt},
                {"CompanyName", "Zelnory"},
                {"FileDescription", "Zelnory"},
                {"ProductName", "Zelnory"},
                {"ProductVersion", version},
            }};
            CheckChildCount(findings, table, strings.size());
            for (std::size_t i = 0; i < std::min(strings.size(), table.children.size()); ++i) {
                const auto& block = table.children[i];
                const auto& want = strings[i];
                const auto text = TextValue(block);
                const auto units = want.value ? want.value->size() + 1
                                   : text     ? text->size() + 1
                                              : block.value_length;
                CheckBlockHead(findings, block, want.key, 1, static_cast<std::uint16_t>(units));
                if (!block.children.empty()) {
                    findings.push_back("version string \"" + std::string(want.key) +
                                       "\" holds blocks");
                }
                if (!text) {
                    findings.push_back("version string \"" + std::string(want.key) +
                                       "\" is not one zero-terminated text");
                } else if (want.value ? *text != Wide(*want.value) : !IsCredit(*text)) {
                    findings.push_back("version string \"" + std::string(want.key) + "\" is \"" +
                                       Narrow(*text) + "\", expected " +
                                       (want.value
                                            ? "\"" + std::string(*want.value) + "\""
                                            : std::string("one line naming Zelnory and its https "
                                                          "address")));
                }
            }
        }
    }
    if (root->children.size() >= 2) {
        const auto& var_info = root->children[1];
        CheckBlockHead(findings, var_info, "VarFileInfo", 1, 0);
        CheckChildCount(findings, var_info, 1);
        if (!var_info.children.empty()) {
            const auto& translation = var_info.children[0];
            CheckBlockHead(findings, translation, "Translation", 0, 4);
            CheckChildCount(findings, translation, 0);
            CompareBytes(findings, "version translation", translation.value,
                         std::array<std::uint8_t, 4>{0x00, 0x00, 0xB0, 0x04});
        }
    }
    return findings;
}

Findings CheckExecutable(std::span<const std::uint8_t> image, const BuildInputs& inputs) {
    const auto directory = ReadResourceDirectory(image);
    if (!directory) return {"resource directory: " + directory.error()};
    Findings findings = CheckDirectory(*directory);
    const auto append = [&findings](Findings more) {
        findings.insert(findings.end(), more.begin(), more.end());
    };
    if (const auto* icon = Find(*directory, 3)) {
        append(CheckIconImage(icon->data));
        CompareBytes(findings, "icon image differs from icon-image.bin", icon->data,
                     inputs.icon_image);
    }
    if (const auto* group = Find(*directory, 14)) {
        append(CheckIconGroup(group->data));
        CompareBytes(findings, "icon group differs from icon-group.bin", group->data,
                     inputs.icon_group);
    }
    if (const auto* version = Find(*directory, 16)) {
        append(CheckVersionInfo(version->data, inputs.version));
    }
    if (const auto* manifest = Find(*directory, 24)) {
        append(CheckManifest(std::string_view(reinterpret_cast<const char*>(manifest->data.data()),
                                              manifest->data.size())));
        CompareBytes(findings, "manifest differs from app.manifest", manifest->data,
                     inputs.manifest);
    }
    return findings;
}

}  // namespace zelnory::pe
