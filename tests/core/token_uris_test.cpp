/*
 * Checks how a PKCS#11 URI stands for a certificate: it is told apart from a file path, its
 * attributes are read, and it is turned into the URI of the matching private key and into a name
 * for the user. One sample certificate URI runs through most of these tests, so a change to it
 * changes several expected strings. Inputs and expected results are plain text, and no token is
 * needed.
 */
#include "host/core/certificates/token_uris.h"

#include <gtest/gtest.h>

namespace zelnory {
namespace {

constexpr std::string_view kCertificate =
    "pkcs11:model=SoftHSM%20v2;manufacturer=SoftHSM%20project;serial=52513c6ae2e01263;"
    "token=Zelnory%20Test%20Token;id=%01;object=client;type=cert";

TEST(TokenUris, OnlyATokenUriWithoutAPinIsKept) {
    struct Case {
        std::string_view text;
        bool kept;
    };
    // The scheme and the PIN attribute names match in any case. A bare "pkcs11:" is kept too, so a
    // kept URI need not name a token.
    for (const auto& [text, kept] : std::initializer_list<Case>{
             {kCertificate, true},
             {"PKCS11:token=A", true},
             {"pkcs11:", true},
             {"/home/u/a.p12", false},
             {"pkcs11", false},
             {"pkcs11:token=My Card", false},  // a space: not a URI as a token names one
             {"pkcs11:token=A\n", false},
             {"pkcs11:token=A?pin-value=1234", false},
             {"pkcs11:token=A?PIN-SOURCE=file:/pin", false},
             {"pkcs11:token=\xc3\xa9", false},
         }) {
        EXPECT_EQ(IsTokenUri(text), kept) << text;
    }
}

TEST(TokenUris, AttributesAreReadFromThePathDecoded) {
    EXPECT_EQ(TokenUriAttribute(kCertificate, "token"), "Zelnory Test Token");
    EXPECT_EQ(TokenUriAttribute(kCertificate, "id"), "\x01");
    EXPECT_EQ(TokenUriAttribute(kCertificate, "object"), "client");
    // a query is not the path; a name is matched whole
    EXPECT_EQ(TokenUriAttribute("pkcs11:token=A?object=B", "object"), std::nullopt);
    EXPECT_EQ(TokenUriAttribute("pkcs11:tokenx=A", "token"), std::nullopt);
    // A broken escape gives nullopt, not the raw text.
    EXPECT_EQ(TokenUriAttribute("pkcs11:token=%zz", "token"), std::nullopt);
    EXPECT_EQ(TokenUriAttribute("/a.p12", "token"), std::nullopt);
}

TEST(TokenUris, TheKeyIsTheSameObjectAsAPrivateKey) {
    EXPECT_EQ(TokenKeyUri(kCertificate),
              "pkcs11:model=SoftHSM%20v2;manufacturer=SoftHSM%20project;serial=52513c6ae2e01263;"
              "token=Zelnory%20Test%20Token;id=%01;object=client;type=private");
    // The old type goes from wherever it stands, type=private is put at the end, and the query is
    // dropped.
    EXPECT_EQ(TokenKeyUri("pkcs11:type=cert;token=A?module-name=x"), "pkcs11:token=A;type=private");
}

TEST(TokenUris, TheUserSeesTheObjectAndItsToken) {
    EXPECT_EQ(TokenCertificateName(kCertificate), "client on Zelnory Test Token");
    // Without an object the name falls back to "a certificate"; without a token as well, the URI
    // itself is shown.
    EXPECT_EQ(TokenCertificateName("pkcs11:token=Card;id=%02"), "a certificate on Card");
    EXPECT_EQ(TokenCertificateName("pkcs11:id=%02"), "pkcs11:id=%02");
}

TEST(TokenUris, APinRequestNamesTheTokenByItsLabel) {
    // The label is the trimmed text before the bracketed URI. A description that is only a URI or
    // blanks gives an empty label.
    for (const auto& [description, label] :
         std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {" Zelnory Test Token (pkcs11:model=SoftHSM%20v2;token=Zelnory%20Test%20Token)",
              "Zelnory Test Token"},
             {"My Card", "My Card"},
             {"pkcs11:token=A", ""},
             {"  ", ""},
             {"", ""},
         }) {
        EXPECT_EQ(TokenLabelOfPinRequest(description), label) << description;
    }
}

}  // namespace
}  // namespace zelnory
