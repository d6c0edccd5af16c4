#include "host/core/certificates/certificate_exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace zelnory {
namespace {

// Two different digests of 64 lower-case hex digits, the length of a SHA-256. The parser tests
// rely on both the length and the case being right here.
const std::string kA(64, 'a');
const std::string kB = std::string(63, 'b') + "0";

// The certificate bytes are the same for every entry, since CheckCertificate isn't given them:
// only host, port and digest can affect a verdict.
CertificateException Entry(std::string host, int port, std::string sha256) {
    return {.host = std::move(host),
            .port = port,
            .sha256 = std::move(sha256),
            .der_base64 = "MIIBAA=="};
}

TEST(CertificateExceptions, TheVerdictIsPerHostAndPortAndPinnedToTheDigest) {
    CertificateExceptions exceptions;
    // Stored with capitals on purpose, so the lower-case lookups below show that the stored name
    // is compared without case too.
    TrustCertificate(exceptions, Entry("Ttyd.Example", 8443, kA));
    struct Case {
        const char* host;
        int port;
        // A reference is enough because each row binds to one of the constants above, which
        // outlive the table.
        const std::string& sha256;
        CertificateVerdict verdict;
    };
    // Changed needs a known host and port with another digest; a different port or name is Unknown
    // even with the trusted digest. The last two names are one suffix longer and one letter
    // shorter than the stored one, so a prefix match in either direction would fail.
    const Case cases[] = {
        {"ttyd.example", 8443, kA, CertificateVerdict::Trusted},
        {"TTYD.EXAMPLE", 8443, kA, CertificateVerdict::Trusted},  // host names have no case
        {"ttyd.example", 8443, kB, CertificateVerdict::Changed},
        {"ttyd.example", 443, kA, CertificateVerdict::Unknown},  // another port of the host
        {"ttyd.example.org", 8443, kA, CertificateVerdict::Unknown},
        {"ttyd.exampl", 8443, kA, CertificateVerdict::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckCertificate(exceptions, c.host, c.port, c.sha256), c.verdict)
            << c.host << ":" << c.port;
    }
}

// What the login relay and each committed page go by: a connection that would carry the
// user's login or show the user's terminal takes no certificate the user did not trust for
// exactly that server.
TEST(CertificateExceptions, OnlyTheCertificateTrustedForTheServerIsTaken) {
    CertificateExceptions exceptions;
    TrustCertificate(exceptions, Entry("ttyd.example", 8443, kA));
    TrustCertificate(exceptions, Entry("ttyd.example", 9443, kB));
    const std::tuple<const char*, int, const std::string&, bool> cases[] = {
        {"ttyd.example", 8443, kA, true},   {"TTYD.example", 8443, kA, true},
        {"ttyd.example", 8443, kB, false},  // changed since it was trusted (another server's)
        {"ttyd.example", 9443, kA, false},  // trusted for another port of the host
        {"ttyd.example", 443, kA, false},   // nothing trusted here
        {"other.example", 8443, kA, false},
    };
    for (const auto& [host, port, sha256, taken] : cases) {
        EXPECT_EQ(TakesUntrustedCertificate(exceptions, host, port, sha256), taken)
            << host << ":" << port;
    }
}

TEST(CertificateExceptions, TrustingAgainReplacesTheServersCertificateOnly) {
    CertificateExceptions exceptions;
    TrustCertificate(exceptions, Entry("h", 1, kA));
    TrustCertificate(exceptions, Entry("h", 2, kA));
    // Differs from the first entry only in case and digest, so it must replace that entry: two
    // entries remain, not three.
    TrustCertificate(exceptions, Entry("H", 1, kB));
    ASSERT_EQ(exceptions.entries.size(), 2u);
    EXPECT_EQ(CheckCertificate(exceptions, "h", 1, kB), CertificateVerdict::Trusted);
    // The replaced digest isn't kept as a second accepted one; the server is known, so the verdict
    // is Changed rather than Unknown.
    EXPECT_EQ(CheckCertificate(exceptions, "h", 1, kA), CertificateVerdict::Changed);
    EXPECT_EQ(CheckCertificate(exceptions, "h", 2, kA), CertificateVerdict::Trusted);
}

TEST(CertificateExceptions, TheFileReadsBackWhatWasWritten) {
    CertificateExceptions exceptions;
    TrustCertificate(exceptions, Entry("127.0.0.1", 7681, kA));
    // An address full of colons and the highest port: the host must come back whole, and 65535
    // must still be accepted.
    TrustCertificate(exceptions, Entry("::1", 65535, kB));
    const auto text = SerializeCertificateExceptions(exceptions);
    const auto parsed = ParseCertificateExceptions(text);
    EXPECT_TRUE(parsed.known_format);
    EXPECT_EQ(parsed.skipped_lines, 0u);
    ASSERT_EQ(parsed.exceptions.entries.size(), 2u);
    // Writing the parsed list again must give the same text, which also covers the order of
    // entries and the certificate data that no verdict looks at.
    EXPECT_EQ(SerializeCertificateExceptions(parsed.exceptions), text);
    EXPECT_EQ(CheckCertificate(parsed.exceptions, "::1", 65535, kB), CertificateVerdict::Trusted);
    // an empty list is a file of its own
    EXPECT_TRUE(ParseCertificateExceptions(SerializeCertificateExceptions({})).known_format);
}

TEST(CertificateExceptions, ABrokenLineIsLeftOutAndTheRestKept) {
    // Many of the broken lines name this same server and digest, so one wrongly accepted could
    // hide behind the single entry expected below. The skip count is what exposes it.
    const std::string good = "h 443 " + kA + " MIIBAA==";
    const std::vector<std::string> broken = {
        "h 443 " + kA,                      // no certificate
        "h 443 " + kA + " MIIBAA== extra",  // a field too many
        "h 0 " + kA + " MIIBAA==",          // no such port
        "h 65536 " + kA + " MIIBAA==",
        "h 0443 " + kA + " MIIBAA==",  // not the port's own spelling
        "h -1 " + kA + " MIIBAA==",
        "h 443 " + kA.substr(1) + " MIIBAA==",          // a digest too short
        "h 443 " + std::string(64, 'A') + " MIIBAA==",  // not our hex
        "h 443 " + kA + " MII*AA==",                    // not base64
        "h 443 " + kA + " MIIBA",
        "h 443 " + kA + " M=IB",
        " 443 " + kA + " MIIBAA==",  // no host
        "h  443 " + kA + " MIIBAA==",
        "h\t443 " + kA + " MIIBAA==",
    };
    for (const auto& line : broken) {
        std::string file = "zelnory certificate exceptions 1\n";
        // The broken line comes first, so the parser has to go on after it. The good line ends in
        // a carriage return and line feed and is followed by an empty line; a count of exactly one
        // shows that neither is taken as broken.
        file.append(line).append("\n").append(good).append("\r\n\n");
        const auto parsed = ParseCertificateExceptions(file);
        EXPECT_EQ(parsed.skipped_lines, 1u) << line;
        ASSERT_EQ(parsed.exceptions.entries.size(), 1u) << line;
        EXPECT_EQ(CheckCertificate(parsed.exceptions, "h", 443, kA), CertificateVerdict::Trusted);
    }
}

TEST(CertificateExceptions, AFileOfAnotherFormatTrustsNothing) {
    // The first text has a header with another version number, the second starts straight with an
    // entry. Both must yield nothing, so entries aren't read under rules that may not fit them.
    for (const std::string& text :
         std::vector<std::string>{"zelnory certificate exceptions 2\nh 443 " + kA + " AA==\n",
                                  "h 443 " + kA + " AA==\n"}) {
        const auto parsed = ParseCertificateExceptions(text);
        EXPECT_FALSE(parsed.known_format) << text;
        EXPECT_TRUE(parsed.exceptions.entries.empty()) << text;
    }
    // an empty file is an empty list
    EXPECT_TRUE(ParseCertificateExceptions("").known_format);
}

TEST(CertificateWords, FingerprintInUpperCasePairs) {
    EXPECT_EQ(FingerprintText("0a1b2c"), "0A:1B:2C");
    // 64 digits make 32 pairs with 31 colons between them, 95 characters in all, with no colon at
    // the end.
    EXPECT_EQ(FingerprintText(kA).size(), 64u + 31u);
    EXPECT_EQ(FingerprintText(""), "");
}

TEST(CertificateWords, EachProblemInPlainWordsAndNeverNone) {
    using Sentences = std::vector<std::string>;
    EXPECT_EQ(DescribeCertificateProblems({.unknown_issuer = true}, "h"),
              Sentences{"It is not signed by an authority this computer trusts (it may be "
                        "self-signed)."});
    // The host passed in appears in the sentence about the name, and several problems give one
    // sentence each, in a fixed order.
    EXPECT_EQ(DescribeCertificateProblems({.bad_identity = true, .expired = true}, "ttyd.lan"),
              (Sentences{"It was issued for another name than ttyd.lan.", "It has expired."}));
    EXPECT_EQ(DescribeCertificateProblems(
                  {.not_yet_valid = true, .revoked = true, .insecure = true, .other = true}, "h"),
              (Sentences{"It is not valid yet.", "It has been revoked by its issuer.",
                         "It is signed with an insecure algorithm.", "It could not be checked."}));
    // With no flag set the answer is the same sentence as for `other`, so the list shown to the
    // user isn't empty.
    EXPECT_EQ(DescribeCertificateProblems({}, "h"), Sentences{"It could not be checked."});
}

TEST(CertificateWords, TheHeadingSaysWhenTheCertificateChanged) {
    EXPECT_EQ(CertificateHeading("h:8443", CertificateVerdict::Unknown),
              "h:8443 presents a certificate this computer does not trust.");
    // Only the opening is compared, which leaves the advice after it free to be reworded.
    EXPECT_TRUE(CertificateHeading("h:8443", CertificateVerdict::Changed)
                    .starts_with("The certificate of h:8443 has changed since you trusted it."));
}

}  // namespace
}  // namespace zelnory
