// The executable's resources as Zelnory's design lays them out, as checks over the bytes read
// back from the linked program. Each check returns its findings, one line per difference; no
// findings means the bytes are as designed.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/resources/pe_reader.h"

namespace zelnory::pe {

using Findings = std::vector<std::string>;

// What the build gave the resource compiler, to compare the linked bytes with.
struct BuildInputs {
    Bytes manifest;       // resources/windows/app.manifest
    Bytes icon_image;     // icon-image.bin written by the icon generator
    Bytes icon_group;     // icon-group.bin written by the icon generator
    std::string version;  // the product version, "major.minor.patch"
};

// Four types, one name and one language each, with empty time stamps, versions,
// characteristics and code pages in every table and data entry.
Findings CheckDirectory(const ResourceDirectory& directory);

// The 1064-byte icon image: header fields and the picture, pixel by pixel.
Findings CheckIconImage(std::span<const std::uint8_t> image);

// The 20-byte icon group with its one entry for image 1.
Findings CheckIconGroup(std::span<const std::uint8_t> group);

// The manifest text: its encoding and layout (declaration, line ends, indentation, empty lines,
// empty-element tags) and its elements and attributes in their order.
Findings CheckManifest(std::string_view text);

// The version resource: the fixed part, the string table and the translation.
Findings CheckVersionInfo(std::span<const std::uint8_t> data, std::string_view version);

// Everything above for a whole executable, and each resource against the build's inputs.
Findings CheckExecutable(std::span<const std::uint8_t> image, const BuildInputs& inputs);

}  // namespace zelnory::pe
