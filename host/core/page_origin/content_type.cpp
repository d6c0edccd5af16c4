#include "host/core/page_origin/content_type.h"

#include <array>
#include <utility>

namespace zelnory {
namespace {

using namespace std::string_view_literals;

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kByExtension{{
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/vnd.microsoft.icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".xml", "text/xml; charset=utf-8"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kBySignature{{
    {"wOF2"sv, "font/woff2"},
    {"wOFF"sv, "font/woff"},
    {"\x89PNG\r\n\x1a\n"sv, "image/png"},
    {"GIF87a"sv, "image/gif"},
    {"GIF89a"sv, "image/gif"},
    {"\xff\xd8\xff"sv, "image/jpeg"},
    {"%PDF-"sv, "application/pdf"},
    {"\x00\x61\x73\x6d"sv, "application/wasm"},
    {"OTTO"sv, "font/otf"},
}};

std::string_view ExtensionOf(std::string_view path) {
    const auto separator = path.find_last_of("/\\");
    const auto name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

bool LooksLikeText(std::string_view head) {
    for (char c : head) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string ContentTypeFor(std::string_view tree_path, std::string_view data) {
    const auto extension = ExtensionOf(tree_path);
    for (const auto& [known, type] : kByExtension) {
        if (extension == known) return std::string{type};
    }
    // only the first 512 bytes are looked at
    const auto head = data.substr(0, 512);
    for (const auto& [signature, type] : kBySignature) {
        if (head.starts_with(signature)) return std::string{type};
    }
    return LooksLikeText(head) ? "text/plain; charset=utf-8" : "application/octet-stream";
}

}  // namespace zelnory
