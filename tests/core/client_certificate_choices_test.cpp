/*
 * Tests the memory of which client certificate was chosen for which server, its text form, and how
 * a certificate file's kind is told. RememberChoice puts a choice at the front, ChoicesForServer
 * picks out those of one host and port in that order, and the serialize and parse functions must
 * keep the order as well. Paths are percent-escaped in the text, so blanks can separate fields and
 * line feeds can separate entries.
 */
#include "host/core/certificates/client_certificate_choices.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zelnory {
namespace {

// The key path may be left out, as for a .p12 bundle, which can hold the key itself.
ClientCertificateChoice Choice(std::string host, int port, std::string certificate,
                               std::string key = {}) {
    return {.host = std::move(host),
            .port = port,
            .certificate_path = std::move(certificate),
            .key_path = std::move(key)};
}

// Joins both paths with a bar, so one comparison covers the order, the certificate and the key.
// Nothing after the bar means no separate key file.
std::vector<std::string> Paths(const std::vector<ClientCertificateChoice>& choices) {
    std::vector<std::string> paths;
    paths.reserve(choices.size());
    for (const auto& choice : choices)
        paths.push_back(choice.certificate_path + "|" + choice.key_path);
    return paths;
}

TEST(ClientCertificateChoices, TheLatestChoiceComesFirstForItsServerOnly) {
    ClientCertificateChoices choices;
    RememberChoice(choices, Choice("Host.Example", 7681, "/home/u/a.p12"));
    RememberChoice(choices, Choice("host.example", 7681, "/home/u/b.pem", "/home/u/b.key"));
    RememberChoice(choices, Choice("host.example", 7682, "/home/u/other.p12"));
    RememberChoice(choices, Choice("::1", 7681, "/home/u/v6.p12"));
    // chosen again: first once more, not twice, with the key file it was chosen with now
    RememberChoice(choices, Choice("HOST.example", 7681, "/home/u/a.p12", "/home/u/a.key"));
    // Five choices were made, but this server has two: a.p12, chosen first and again last, moves
    // ahead of b.pem and takes its new key path. The choices for port 7682 and for ::1 stay out.
    EXPECT_EQ(
        Paths(ChoicesForServer(choices, "host.EXAMPLE", 7681)),
        (std::vector<std::string>{"/home/u/a.p12|/home/u/a.key", "/home/u/b.pem|/home/u/b.key"}));
    EXPECT_EQ(Paths(ChoicesForServer(choices, "host.example", 7682)),
              (std::vector<std::string>{"/home/u/other.p12|"}));
    EXPECT_EQ(Paths(ChoicesForServer(choices, "::1", 7681)),
              (std::vector<std::string>{"/home/u/v6.p12|"}));
    // Host and port must both match: a known host with a new port finds nothing, and neither does
    // a known port with a new host.
    EXPECT_TRUE(ChoicesForServer(choices, "host.example", 443).empty());
    EXPECT_TRUE(ChoicesForServer(choices, "other.example", 7681).empty());
}

// Paths with spaces, percent signs, non-ASCII and line breaks survive the file whole.
TEST(ClientCertificateChoices, TheFileKeepsEveryPathWhole) {
    ClientCertificateChoices choices;
    // Written as it is, the blank would split the field, the line feed would split the entry and
    // the percent sign would read as the start of an escape. The two bytes of the accented letter
    // must come back unchanged too.
    RememberChoice(choices, Choice("h", 1, "/a b/100% \xc3\xa9\n.p12"));
    // A lone dash in the key field means no key file, so a path that merely contains a blank and a
    // dash must not be mistaken for it.
    RememberChoice(choices, Choice("::1", 65535, "/c.pem", "/keys/c -.key"));
    // These addresses already contain %20, which has to be escaped once more: a single decoding
    // must return %20, not a blank.
    RememberChoice(choices, Choice("h", 2, "pkcs11:token=A%20B;object=me;type=cert",
                                   "pkcs11:token=A%20B;object=me;type=private"));
    const auto text = SerializeClientCertificateChoices(choices);
    EXPECT_TRUE(text.starts_with("zelnory client certificates 1\n"));
    // The header and three entries make four line feeds; a fifth would mean that the one inside
    // the first path was written raw.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    const auto parsed = ParseClientCertificateChoices(text);
    EXPECT_TRUE(parsed.known_format);
    EXPECT_EQ(parsed.skipped_lines, 0u);
    ASSERT_EQ(parsed.choices.entries.size(), 3u);
    // The newest choice is written first, so the entries come back as h:2, ::1 and then h:1.
    EXPECT_EQ(parsed.choices.entries[0].certificate_path, "pkcs11:token=A%20B;object=me;type=cert");
    EXPECT_EQ(parsed.choices.entries[0].key_path, "pkcs11:token=A%20B;object=me;type=private");
    EXPECT_EQ(parsed.choices.entries[1].host, "::1");
    EXPECT_EQ(parsed.choices.entries[1].port, 65535);
    EXPECT_EQ(parsed.choices.entries[1].key_path, "/keys/c -.key");
    EXPECT_EQ(parsed.choices.entries[2].certificate_path, "/a b/100% \xc3\xa9\n.p12");
    EXPECT_EQ(parsed.choices.entries[2].key_path, "");
    // A parser that passed each line to RememberChoice in file order would turn the list round,
    // and this comparison would fail.
    EXPECT_EQ(SerializeClientCertificateChoices(parsed.choices), text);
}

TEST(ClientCertificateChoices, BadLinesAreLeftOutAndAForeignFileTakesNothing) {
    // The header and first entry end in a carriage return and line feed, and an empty line
    // follows; none of these counts as skipped. The checks on paths and hosts must look at the
    // decoded text: the NUL, the blank in the host and the question mark before the PIN are all
    // hidden behind escapes.
    const auto parsed = ParseClientCertificateChoices(
        "zelnory client certificates 1\r\n"
        "host 7681 %2Fgood.p12 -\r\n"
        "\n"
        "host 0 %2Fa.p12 -\n"                               // port out of range
        "host 65536 %2Fa.p12 -\n"                           // port out of range
        "host 07681 %2Fa.p12 -\n"                           // not written as a port is
        "host 7681 relative.p12 -\n"                        // not an absolute path
        "host 7681 %2Fa.p12 relative\n"                     // the key's path neither
        "host 7681 %2Fa%zz.p12 -\n"                         // a broken escape
        "host%20x 7681 %2Fa.p12 -\n"                        // a blank in the host
        "host 7681 %2Fa%00.p12 -\n"                         // a NUL in a path
        "host 7681 %2Fa.p12\n"                              // a field missing
        "host 7681 %2Fa.p12 - extra\n"                      // one too many
        "host 7681 pkcs11%3Atoken%3DA%3Fpin-value%3D1 -\n"  // a PIN is never taken
        "HOST 1 %2Fb.pem %2Fb.key\n");
    EXPECT_TRUE(parsed.known_format);
    // Eleven bad lines stand between the two good ones, so the last entry also shows that reading
    // went on after each of them.
    EXPECT_EQ(parsed.skipped_lines, 11u);
    ASSERT_EQ(parsed.choices.entries.size(), 2u);
    EXPECT_EQ(parsed.choices.entries[0].certificate_path, "/good.p12");
    // The file says HOST, so the parser itself brings the name to lower case.
    EXPECT_EQ(parsed.choices.entries[1].host, "host");
    EXPECT_EQ(parsed.choices.entries[1].key_path, "/b.key");

    // The line would be a good entry under the right header; without one, the first line marks the
    // file as foreign and it isn't read as an entry.
    const auto foreign = ParseClientCertificateChoices("host 7681 %2Fa.p12 -\n");
    EXPECT_FALSE(foreign.known_format);
    EXPECT_TRUE(foreign.choices.entries.empty());
}

TEST(KindOfCertificateFile, ByNameForBundlesAndByContentForPem) {
    struct Case {
        std::string_view path, first_bytes;
        CertificateFileKind kind;
    };
    // The .p12 and .der rows both start with bytes 30 82, so content can't tell a bundle from a
    // bare certificate and the extension decides, in either case of letters. For PEM the begin
    // line decides, even after other text or without an extension, while an empty file named .pem
    // stays Unknown.
    const Case cases[] = {
        {"/k/me.p12", "\x30\x82", CertificateFileKind::Pkcs12},
        {"/k/me.PFX", "anything", CertificateFileKind::Pkcs12},
        {"/k/me.crt", "-----BEGIN CERTIFICATE-----\n", CertificateFileKind::Pem},
        {"/k/me", "Bag Attributes\n-----BEGIN CERTIFICATE-----\n", CertificateFileKind::Pem},
        {"/k/me.der", "\x30\x82\x01", CertificateFileKind::Unknown},
        {"/k/empty.pem", "", CertificateFileKind::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(KindOfCertificateFile(c.path, c.first_bytes), c.kind);
    }
}

}  // namespace
}  // namespace zelnory
