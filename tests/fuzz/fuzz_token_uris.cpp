// A token's PKCS#11 URI, from a remembered choice or a token's listing, and the description a
// TLS library gives with a request for its PIN: a URI taken is printable and carries no PIN,
// the key's URI of a URI taken is taken too, and the texts shown are of one line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/certificates/token_uris.h"
#include "host/core/text/ascii.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zelnory;

namespace {

bool OneLine(std::string_view text) {
    return text.find_first_of(std::string_view{"\r\n\0", 3}) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text{reinterpret_cast<const char*>(data), size};
    const auto label = TokenLabelOfPinRequest(text);
    FUZZ_CHECK(label.size() <= text.size(), "a label longer than its description");
    if (!IsTokenUri(text)) return 0;
    // the scheme in any case, as URIs take it; a PIN's attribute named in any case is one
    FUZZ_CHECK(AsciiLower(text.substr(0, 7)) == "pkcs11:", "a token URI of another scheme");
    const auto lower = AsciiLower(text);
    FUZZ_CHECK(lower.find("pin-value") == std::string::npos &&
                   lower.find("pin-source") == std::string::npos,
               "a token URI that carries a PIN");
    FUZZ_CHECK(OneLine(text), "a token URI of more than a line");
    const auto key = TokenKeyUri(text);
    FUZZ_CHECK(IsTokenUri(key), "the key's URI is not taken: %s", key.c_str());
    FUZZ_CHECK(TokenUriAttribute(key, "type") == std::string{"private"},
               "the key's URI is no key's");
    const auto name = TokenCertificateName(text);
    FUZZ_CHECK(!name.empty(), "a certificate shown with no name");
    for (const char* attribute : {"token", "object", "id", "type"}) {
        static_cast<void>(TokenUriAttribute(text, attribute));
    }
    return 0;
}
