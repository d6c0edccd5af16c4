// Certificates on a security token (a smart card, a USB token, a software token), named by
// their PKCS#11 URI: "pkcs11:token=My%20Card;id=%01;object=Me;type=cert". The URI is what a
// remembered choice keeps of such a certificate: it names the object, it holds no secret.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelnory {

// A PKCS#11 URI that may be kept and handed on: the scheme, then printable ASCII with no
// space, and no PIN in it ("pin-value", "pin-source").
bool IsTokenUri(std::string_view text);

// A path attribute's value, percent-decoded ("token", "object", "id", ...); nullopt when
// absent or not decodable.
std::optional<std::string> TokenUriAttribute(std::string_view uri, std::string_view name);

// The URI of the private key that goes with a certificate on a token: the same object's
// attributes with "type=private", the query left out.
std::string TokenKeyUri(std::string_view certificate_uri);

// What the user is shown of it: "<object> on <token>", or the URI where it names neither.
std::string TokenCertificateName(std::string_view uri);

// The token's label from the description a TLS library gives with a request for its PIN
// ("My Card (pkcs11:model=...;token=My%20Card)"): the text before the URI, trimmed; empty when
// there is none.
std::string TokenLabelOfPinRequest(std::string_view description);

}  // namespace zelnory
