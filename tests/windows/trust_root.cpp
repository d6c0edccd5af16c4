// zelnory-trust-root CERTIFICATE.der
// Adds the certificate to the local machine's trusted roots of the prefix, so that a test's
// own code-signing chain counts as valid. Exit status 0 when it was added.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <cstdio>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: zelnory-trust-root CERTIFICATE.der\n", stderr);
        return 2;
    }
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "CreateFileW: %lu\n", GetLastError());
        return 1;
    }
    std::vector<BYTE> encoded(65536);
    DWORD got = 0;
    const BOOL read =
        ReadFile(file, encoded.data(), static_cast<DWORD>(encoded.size()), &got, nullptr);
    CloseHandle(file);
    if (!read || got == 0) {
        std::fputs("the certificate could not be read\n", stderr);
        return 1;
    }
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
    if (!store) {
        std::fprintf(stderr, "CertOpenStore: 0x%08lX\n", GetLastError());
        return 1;
    }
    const BOOL added = CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING, encoded.data(), got, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD error = GetLastError();
    CertCloseStore(store, 0);
    if (!added) {
        std::fprintf(stderr, "CertAddEncodedCertificateToStore: 0x%08lX\n", error);
        return 1;
    }
    return 0;
}
