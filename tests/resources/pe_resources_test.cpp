// zelnory_pe_resources_tests --exe <program.exe> --manifest <app.manifest>
//     --icon-image <icon-image.bin> --icon-group <icon-group.bin> --version <major.minor.patch>
//
// Reads the resources of a cross-built Windows program on the build machine and holds them
// against the design: the directory, the icon, the version information and the manifest. The
// same checks are then run on damaged copies, so that a check that passes everything is caught.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/resources/pe_reader.h"
#include "tests/resources/resource_checks.h"

namespace zelnory::pe {
namespace {

struct Arguments {
    std::filesystem::path exe;
    BuildInputs inputs;
};

Arguments g_args;
Bytes g_image;

bool ReadFile(const std::filesystem::path& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || bytes.empty()) {
        std::cerr << "cannot read " << path << "\n";
        return false;
    }
    return true;
}

std::string AsText(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::string Report(const Findings& findings) {
    std::string report;
    for (const auto& finding : findings)
        report += "\n  " + finding;
    return report;
}

ResourceDirectory Directory() {
    auto directory = ReadResourceDirectory(g_image);
    if (!directory) ADD_FAILURE() << g_args.exe << ": " << directory.error();
    return directory.value_or(ResourceDirectory{});
}

const Resource& Get(const ResourceDirectory& directory, std::uint32_t type) {
    static const Resource kNone;
    for (const auto& resource : directory.resources) {
        if (resource.type == type) return resource;
    }
    ADD_FAILURE() << "no resource of type " << type;
    return kNone;
}

// ---- the program as built -------------------------------------------------------------------

TEST(ProgramResources, DirectoryHasTheFourResourcesAndNoStamps) {
    const auto directory = Directory();
    EXPECT_EQ(CheckDirectory(directory), Findings{}) << Report(CheckDirectory(directory));
}

TEST(ProgramResources, IconIsTheGeneratedImageAndGroup) {
    const auto directory = Directory();
    const auto& image = Get(directory, 3).data;
    const auto& group = Get(directory, 14).data;
    EXPECT_EQ(CheckIconImage(image), Findings{}) << Report(CheckIconImage(image));
    EXPECT_EQ(CheckIconGroup(group), Findings{}) << Report(CheckIconGroup(group));
    EXPECT_EQ(image, g_args.inputs.icon_image);
    EXPECT_EQ(group, g_args.inputs.icon_group);
    const Bytes designed_group = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x28, 4, 0, 0, 1, 0};
    EXPECT_EQ(group, designed_group);
}

TEST(ProgramResources, VersionInformation) {
    const auto directory = Directory();
    const auto& data = Get(directory, 16).data;
    // What the file's properties show is fixed here, not taken from the build's version
    // variable that made the resource: a changed variable has to fail.
    const auto findings = CheckVersionInfo(data, "1.0.0");
    EXPECT_EQ(findings, Findings{}) << Report(findings);
    EXPECT_EQ(g_args.inputs.version, "1.0.0");
}

TEST(ProgramResources, ManifestIsTheCommittedFile) {
    const auto directory = Directory();
    const auto& data = Get(directory, 24).data;
    EXPECT_EQ(AsText(data), AsText(g_args.inputs.manifest));
    const auto findings = CheckManifest(AsText(data));
    EXPECT_EQ(findings, Findings{}) << Report(findings);
}

TEST(ProgramResources, WholeCheckFindsNothing) {
    const auto findings = CheckExecutable(g_image, g_args.inputs);
    EXPECT_EQ(findings, Findings{}) << Report(findings);
}

// ---- damaged copies of the program ----------------------------------------------------------

void Put(Bytes& bytes, std::size_t at, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Where `needle` (ASCII, stored as UTF-16 when wide) first occurs inside a resource's data.
std::size_t FindIn(const Bytes& image, const Resource& resource, std::string_view needle,
                   bool wide) {
    Bytes pattern;
    for (const char c : needle) {
        pattern.push_back(static_cast<std::uint8_t>(c));
        if (wide) pattern.push_back(0);
    }
    const auto begin = image.begin() + static_cast<std::ptrdiff_t>(resource.data_offset);
    const auto end = begin + static_cast<std::ptrdiff_t>(resource.data.size());
    const auto found = std::search(begin, end, pattern.begin(), pattern.end());
    if (found == end) {
        ADD_FAILURE() << "\"" << needle << "\" not in the resource of type " << resource.type;
        return resource.data_offset;
    }
    return static_cast<std::size_t>(found - image.begin());
}

std::size_t Pixel(const Resource& icon, int x, int y) {
    return icon.data_offset + 40 + static_cast<std::size_t>((15 - y) * 16 + x) * 4;
}

struct Damage {
    std::string_view name;
    std::function<void(Bytes&, const ResourceDirectory&)> apply;
    std::string_view finding;  // a finding must contain this
};

const std::vector<Damage>& Damages() {
    static const std::vector<Damage> kDamages = {
        {"time stamp of the type table",
         [](Bytes& b, const ResourceDirectory& d) {
             Put(b, d.tables.at(0).file_offset + 4, 0x65000000, 4);
         },
         "type table at file offset"},
        {"version of a language table",
         [](Bytes& b, const ResourceDirectory& d) {
             Put(b, d.tables.back().file_offset + 8, 4, 2);
         },
         "has version 4.0"},
        {"characteristics of a name table",
         [](Bytes& b, const ResourceDirectory& d) { Put(b, d.tables.at(1).file_offset, 1, 4); },
         "has characteristics 0x1"},
        {"code page of the version data entry",
         [](Bytes& b, const ResourceDirectory& d) {
             Put(b, Get(d, 16).data_entry_offset + 8, 1252, 4);
         },
         "type 16 id 1 language 0 has code page 1252"},
        {"manifest language neutral",
         [](Bytes& b, const ResourceDirectory& d) {
             Put(b, Get(d, 24).language_entry_offset, 0, 4);
         },
         "type 24 id 1 language 0]"},
        {"icon image id 2",
         [](Bytes& b, const ResourceDirectory& d) {
             Put(b, d.tables.at(1).file_offset + 16, 2, 4);
         },
         "type 3 id 2 language 0;"},
        {"grey cursor pixel",
         [](Bytes& b, const ResourceDirectory& d) { Put(b, Pixel(Get(d, 3), 7, 7), 0x303030, 3); },
         "column 7 row 7"},
        {"opaque corner",
         [](Bytes& b, const ResourceDirectory& d) { Put(b, Pixel(Get(d, 3), 15, 0) + 3, 0xff, 1); },
         "column 15 row 0"},
        {"screen corner lit",
         [](Bytes& b, const ResourceDirectory& d) {
             Put(b, Pixel(Get(d, 3), 14, 12), 0x303030, 3);
         },
         "column 14 row 12"},
        {"icon height doubled",
         [](Bytes& b, const ResourceDirectory& d) { Put(b, Get(d, 3).data_offset + 8, 32, 4); },
         "icon image height is 0x20"},
        {"group points at image 2",
         [](Bytes& b, const ResourceDirectory& d) { Put(b, Get(d, 14).data_offset + 18, 2, 2); },
         "entry image id"},
        {"manifest line ends in CR",
         [](Bytes& b, const ResourceDirectory& d) {
             Put(b, FindIn(b, Get(d, 24), "\n", false), '\r', 1);
         },
         "(lines end in a line feed only)"},
        {"manifest execution level",
         [](Bytes& b, const ResourceDirectory& d) {
             Put(b, FindIn(b, Get(d, 24), "asInvoker", false) + 8, 'R', 1);
         },
         "level=\"asInvokeR\""},
        {"file operating system",
         [](Bytes& b, const ResourceDirectory& d) {
             Put(b, FindIn(b, Get(d, 16), "\xBD\x04\xEF\xFE", false) + 32, 4, 4);
         },
         "file operating system is 0x4"},
        {"product version in the fixed part",
         [](Bytes& b, const ResourceDirectory& d) {
             Put(b, FindIn(b, Get(d, 16), "\xBD\x04\xEF\xFE", false) + 16, 0x10000, 4);
         },
         "product version (high)"},
        {"product version string",
         [](Bytes& b, const ResourceDirectory& d) {
             Put(b, FindIn(b, Get(d, 16), "ProductVersion", true) + 30, '9', 1);
         },
         "version string \"ProductVersion\" is \"9"},
        {"string key",
         [](Bytes& b, const ResourceDirectory& d) {
             Put(b, FindIn(b, Get(d, 16), "CompanyName", true) + 20, 'f', 1);
         },
         "\"CompanyNamf\" where \"CompanyName\""},
        {"string value length without the zero",
         [](Bytes& b, const ResourceDirectory& d) {
             Put(b, FindIn(b, Get(d, 16), "ProductName", true) - 4, 7, 2);
         },
         "has value length 7, expected 8"},
        {"translation code page",
         [](Bytes& b, const ResourceDirectory& d) {
             const auto& version = Get(d, 16);
             Put(b, version.data_offset + version.data.size() - 2, 0x04E4, 2);
         },
         "version translation"},
        {"root block longer than the resource",
         [](Bytes& b, const ResourceDirectory& d) { Put(b, Get(d, 16).data_offset, 0x400, 2); },
         "version resource: block at 0x0 has length 1024"},
        {"padding after a key",
         [](Bytes& b, const ResourceDirectory& d) {
             Put(b, FindIn(b, Get(d, 16), "VS_VERSION_INFO", true) + 32, 0xAA, 1);
         },
         "padding byte at 0x26 is 0xaa"},
    };
    return kDamages;
}

TEST(DamagedProgram, EveryDamageIsFound) {
    const auto directory = Directory();
    for (const auto& damage : Damages()) {
        SCOPED_TRACE(damage.name);
        Bytes image = g_image;
        damage.apply(image, directory);
        ASSERT_NE(image, g_image);
        const auto findings = CheckExecutable(image, g_args.inputs);
        const bool found = std::ranges::any_of(findings, [&](const std::string& finding) {
            return finding.find(damage.finding) != std::string::npos;
        });
        EXPECT_TRUE(found) << "expected a finding with \"" << damage.finding
                           << "\", got:" << Report(findings);
    }
}

TEST(DamagedProgram, TruncatedImagesGiveMessages) {
    const auto directory = Directory();
    ASSERT_FALSE(directory.tables.empty());
    const std::vector<std::size_t> sizes = {0,
                                            2,
                                            0x3f,
                                            0x80,
                                            0x200,
                                            directory.tables.front().file_offset + 8,
                                            Get(directory, 24).data_offset + 10};
    for (const auto size : sizes) {
        SCOPED_TRACE(size);
        const auto read = ReadResourceDirectory(std::span(g_image).first(size));
        EXPECT_FALSE(read.has_value());
    }
}

// ---- the manifest rules on altered texts ----------------------------------------------------

std::string Replace(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "\"" << from << "\" not in the manifest";
        return text;
    }
    return text.replace(at, from.size(), to);
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

struct ManifestEdit {
    std::string_view name;
    std::function<std::string(std::string)> apply;
    std::string_view finding;
};

const std::vector<ManifestEdit>& ManifestEdits() {
    static const std::vector<ManifestEdit> kEdits = {
        {"byte-order mark", [](std::string t) { return "\xEF\xBB\xBF" + t; }, "BOM"},
        {"CR LF line ends", [](std::string t) { return ReplaceAll(t, "\n", "\r\n"); },
         "(lines end in a line feed only)"},
        {"no final line feed",
         [](std::string t) {
             t.pop_back();
             return t;
         },
         "does not end with a line feed"},
        {"two final line feeds", [](std::string t) { return t + "\n"; },
         "follows the root's end tag"},
        {"lower-case encoding", [](std::string t) { return Replace(t, "UTF-8", "utf-8"); },
         "line 1 is not the XML declaration"},
        {"not standalone", [](std::string t) { return Replace(t, "\"yes\"", "\"no\""); },
         "line 1 is not the XML declaration"},
        {"four-space indentation", [](std::string t) { return ReplaceAll(t, "\n  ", "\n    "); },
         "is indented by 4 spaces, expected 2"},
        {"tab indentation",
         [](std::string t) { return Replace(t, "\n    <application>", "\n\t<application>"); },
         "manifest byte"},
        {"no empty line after the root's start tag",
         [](std::string t) { return Replace(t, "\"1.0\">\n\n", "\"1.0\">\n"); },
         "should be preceded by an empty line"},
        {"no empty line before the root's end tag",
         [](std::string t) { return Replace(t, "\n\n</assembly>", "\n</assembly>"); },
         "should be preceded by an empty line"},
        {"empty line inside a child",
         [](std::string t) { return Replace(t, "<application>\n", "<application>\n\n"); },
         "is an empty line where none belongs"},
        {"two empty lines between children",
         [](std::string t) { return Replace(t, "\n\n  <trustInfo", "\n\n\n  <trustInfo"); },
         "is an empty line where none belongs"},
        {"empty line after the declaration",
         [](std::string t) { return Replace(t, "?>\n", "?>\n\n"); },
         "is an empty line where none belongs"},
        {"start and end tag for an element without content",
         [](std::string t) {
             return Replace(t, "uiAccess=\"false\"/>",
                            "uiAccess=\"false\">\n        </requestedExecutionLevel>");
         },
         "has no content but no empty-element tag"},
        {"namespace declaration after the attribute",
         [](std::string t) {
             return Replace(t, R"(xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0")",
                            R"(manifestVersion="1.0" xmlns="urn:schemas-microsoft-com:asm.v1")");
         },
         "has the attributes manifestVersion xmlns"},
        {"attributes of the identity swapped",
         [](std::string t) {
             return Replace(t, R"(name="io.github.zelnory.Zelnory" version="1.0.0.0")",
                            R"(version="1.0.0.0" name="io.github.zelnory.Zelnory")");
         },
         "expected type name version processorArchitecture"},
        {"single quotes",
         [](std::string t) { return Replace(t, "uiAccess=\"false\"", "uiAccess='false'"); },
         "is not one tag"},
        {"identity without a domain",
         [](std::string t) { return Replace(t, "io.github.zelnory.Zelnory", "Zelnory"); },
         "name=\"Zelnory\""},
        {"identity with a lower-case last label",
         [](std::string t) { return Replace(t, "zelnory.Zelnory", "zelnory.zelnory"); },
         "name=\"io.github.zelnory.zelnory\""},
        {"Windows Vista added",
         [](std::string t) {
             return Replace(t, "</application>\n  </compatibility>",
                            "  <supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>\n"
                            "    </application>\n  </compatibility>");
         },
         "is one element too many"},
        {"Windows 8 and 8.1 swapped",
         [](std::string t) {
             t = Replace(t, "1f676c76-80e1-4239-95bb-83d0f6d0da78", "@");
             t = Replace(t, "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
                         "1f676c76-80e1-4239-95bb-83d0f6d0da78");
             return Replace(t, "@", "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38");
         },
         "Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\", expected {1f676c76"},
        {"per-monitor awareness only",
         [](std::string t) { return Replace(t, "permonitorv2,system", "PerMonitorV2"); },
         "has text \"PerMonitorV2\""},
        {"2005 settings under https",
         [](std::string t) {
             return Replace(t, "http://schemas.microsoft.com/SMI/2005",
                            "https://schemas.microsoft.com/SMI/2005");
         },
         "xmlns=\"https://schemas.microsoft.com/SMI/2005/WindowsSettings\""},
        {"asks for elevation",
         [](std::string t) { return Replace(t, "asInvoker", "requireAdministrator"); },
         "level=\"requireAdministrator\""},
        {"trust before application",
         [](std::string t) {
             const auto application = t.find("  <application xmlns");
             const auto trust = t.find("  <trustInfo");
             const auto dependency = t.find("  <dependency>");
             return t.substr(0, application) + t.substr(trust, dependency - trust) +
                    t.substr(application, trust - application) + t.substr(dependency);
         },
         "\"assembly/trustInfo\") where \"assembly/application\" was expected"},
        {"no Common Controls",
         [](std::string t) {
             const auto from = t.find("  <dependency>");
             const auto to = t.find("</assembly>");
             return t.substr(0, from) + t.substr(to);
         },
         "\"assembly/dependency\" is missing"},
        {"space before the end of an empty-element tag",
         [](std::string t) { return Replace(t, "uiAccess=\"false\"/>", "uiAccess=\"false\" />"); },
         "is not one tag"},
        {"comment line",
         [](std::string t) {
             return Replace(t, "  <dependency>", "  <!-- controls -->\n  <dependency>");
         },
         "is not one tag"},
    };
    return kEdits;
}

TEST(ManifestRules, TheCommittedFileFollowsThem) {
    const auto findings = CheckManifest(AsText(g_args.inputs.manifest));
    EXPECT_EQ(findings, Findings{}) << Report(findings);
}

TEST(ManifestRules, EveryDepartureIsFound) {
    const std::string manifest = AsText(g_args.inputs.manifest);
    for (const auto& edit : ManifestEdits()) {
        SCOPED_TRACE(edit.name);
        const auto text = edit.apply(manifest);
        ASSERT_NE(text, manifest);
        const auto findings = CheckManifest(text);
        const bool found = std::ranges::any_of(findings, [&](const std::string& finding) {
            return finding.find(edit.finding) != std::string::npos;
        });
        EXPECT_TRUE(found) << "expected a finding with \"" << edit.finding
                           << "\", got:" << Report(findings);
    }
}

// ---- the command line -----------------------------------------------------------------------

bool ParseArguments(int argc, char** argv) {
    std::filesystem::path manifest;
    std::filesystem::path icon_image;
    std::filesystem::path icon_group;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--exe") {
            g_args.exe = value;
        } else if (flag == "--manifest") {
            manifest = value;
        } else if (flag == "--icon-image") {
            icon_image = value;
        } else if (flag == "--icon-group") {
            icon_group = value;
        } else if (flag == "--version") {
            g_args.inputs.version = value;
        } else {
            return false;
        }
    }
    if (argc % 2 != 1 || g_args.exe.empty() || manifest.empty() || icon_image.empty() ||
        icon_group.empty() || g_args.inputs.version.empty()) {
        return false;
    }
    return ReadFile(g_args.exe, g_image) && ReadFile(manifest, g_args.inputs.manifest) &&
           ReadFile(icon_image, g_args.inputs.icon_image) &&
           ReadFile(icon_group, g_args.inputs.icon_group);
}

}  // namespace
}  // namespace zelnory::pe

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!zelnory::pe::ParseArguments(argc, argv)) {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "zelnory_pe_resources_tests")
                  << " --exe <program.exe> --manifest <app.manifest> --icon-image <icon-image.bin>"
                     " --icon-group <icon-group.bin> --version <major.minor.patch>\n";
        return 2;
    }
    return RUN_ALL_TESTS();
}
