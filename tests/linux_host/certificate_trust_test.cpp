#include "host/linux/certificates/certificate_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/linux/private_files.h"
#include "host/linux/relay/certificate.h"

namespace zelnory::linux_host {
namespace {

TEST(ProblemsOf, EachFlagItsOwnProblemAndAnUnknownOneOther) {
    const auto none = ProblemsOf(static_cast<GTlsCertificateFlags>(0));
    EXPECT_FALSE(none.unknown_issuer || none.bad_identity || none.not_yet_valid || none.expired ||
                 none.revoked || none.insecure || none.other);
    const auto some = ProblemsOf(static_cast<GTlsCertificateFlags>(G_TLS_CERTIFICATE_UNKNOWN_CA |
                                                                   G_TLS_CERTIFICATE_EXPIRED));
    EXPECT_TRUE(some.unknown_issuer && some.expired);
    EXPECT_FALSE(some.bad_identity || some.not_yet_valid || some.revoked || some.insecure ||
                 some.other);
    const auto all = ProblemsOf(G_TLS_CERTIFICATE_VALIDATE_ALL);
    EXPECT_TRUE(all.unknown_issuer && all.bad_identity && all.not_yet_valid && all.expired &&
                all.revoked && all.insecure);
    EXPECT_TRUE(all.other);  // G_TLS_CERTIFICATE_GENERIC_ERROR
    EXPECT_TRUE(ProblemsOf(G_TLS_CERTIFICATE_GENERIC_ERROR).other);
}

// A folder of the test's own, removed with it.
struct TestFolder {
    std::filesystem::path path = [] {
        std::string name = (std::filesystem::temp_directory_path() / "zelnory-host-XXXXXX");
        return std::filesystem::path{mkdtemp(name.data())};
    }();
    ~TestFolder() { std::filesystem::remove_all(path); }
};

std::string Base64Der(GTlsCertificate* certificate) {
    GByteArray* der = nullptr;
    g_object_get(certificate, "certificate", &der, nullptr);
    const GText text{g_base64_encode(der->data, der->len)};
    g_byte_array_unref(der);
    return text.Get();
}

// The exceptions file is the user's, but it is read back as it stands: a line whose
// certificate is not the one its digest names trusts nothing, whoever changed it.
TEST(LoadCertificateTrust, BelievesOnlyTheLinesWhoseCertificateMatchesItsDigest) {
    auto one = MakeRelayCertificate();
    auto two = MakeRelayCertificate();
    ASSERT_TRUE(one && two);
    const TestFolder folder;
    const auto file = folder.path / "certificate-exceptions";
    const auto digest = CertificateSha256(one->Get());
    std::ofstream{file} << "zelnory certificate exceptions 1\n"
                        << "127.0.0.1 7681 " << digest << ' ' << Base64Der(one->Get()) << '\n'
                        << "127.0.0.1 7682 " << digest << ' ' << Base64Der(two->Get()) << '\n';

    std::ostringstream logged;
    auto log = MakeShellLog(logged, nullptr);
    g_autoptr(WebKitNetworkSession) session = webkit_network_session_new_ephemeral();
    CertificateTrust trust{.file = file, .exceptions = {}, .session = session, .log = &log};
    LoadCertificateTrust(trust);

    EXPECT_EQ(CheckServerCertificate(trust, {.scheme = "https", .host = "127.0.0.1", .port = 7681},
                                     one->Get()),
              CertificateVerdict::Trusted);
    // the changed line: neither its certificate nor the one it names is trusted there
    EXPECT_EQ(CheckServerCertificate(trust, {.scheme = "https", .host = "127.0.0.1", .port = 7682},
                                     two->Get()),
              CertificateVerdict::Unknown);
    EXPECT_EQ(CheckServerCertificate(trust, {.scheme = "https", .host = "127.0.0.1", .port = 7682},
                                     one->Get()),
              CertificateVerdict::Unknown);
    EXPECT_NE(logged.str().find("127.0.0.1:7682 does not match its digest"), std::string::npos)
        << logged.str();
}

// What the program keeps of the user's choices is readable by the user alone, however the
// file was before.
TEST(WritePrivateFile, OnlyTheUserCanReadWhatIsKept) {
    const TestFolder folder;
    const auto file = folder.path / "data" / "zelnory" / "kept";
    ASSERT_TRUE(WritePrivateFile(file, "first\n", "the test file"));
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(file.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // a copy that another program left readable to all is replaced by a private one
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    ASSERT_TRUE(WritePrivateFile(file, "second\n", "the test file"));
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const auto read = ReadPrivateFile(file, "reading the test file");
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, "second\n");
}

}  // namespace
}  // namespace zelnory::linux_host
