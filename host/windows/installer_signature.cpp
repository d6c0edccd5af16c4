#include "host/windows/installer_signature.h"

// clang-format off
#include <windows.h>
#include <wintrust.h>
#include <softpub.h>
// clang-format on

#include <expected>
#include <memory>
#include <string>

#include "host/windows/errors.h"
#include "host/windows/modules.h"
#include "host/windows/owners.h"
#include "host/windows/text.h"

namespace zelnory::windows_host {
namespace {

// WinTrust and CryptoAPI are no Known DLLs: as imports of the executable they would be looked for
// in its folder first, where a download folder holds whatever was downloaded. They are taken from
// the system folder when the flow first needs them, and stay loaded.
struct TrustApi {
    decltype(&::WinVerifyTrust) verify_trust = nullptr;
    decltype(&::WTHelperProvDataFromStateData) provider_data = nullptr;
    decltype(&::WTHelperGetProvSignerFromChain) signer = nullptr;
    decltype(&::CertGetNameStringW) certificate_name = nullptr;
};

const Result<TrustApi>& Trust() {
    static const Result<TrustApi> api = []() -> Result<TrustApi> {
        TrustApi a;
        Library wintrust = LoadSystemLibrary(L"wintrust.dll");
        if (!wintrust || !wintrust.Bind("WinVerifyTrust", a.verify_trust) ||
            !wintrust.Bind("WTHelperProvDataFromStateData", a.provider_data) ||
            !wintrust.Bind("WTHelperGetProvSignerFromChain", a.signer)) {
            return std::unexpected(LastSystemError("wintrust.dll"));
        }
        Library crypt32 = LoadSystemLibrary(L"crypt32.dll");
        if (!crypt32 || !crypt32.Bind("CertGetNameStringW", a.certificate_name)) {
            return std::unexpected(LastSystemError("crypt32.dll"));
        }
        wintrust.Keep();
        crypt32.Keep();
        return a;
    }();
    return api;
}

// Reads the file through the open handle, which no one can write through any more, and
// compares it with the download; leaves the handle at the file's start.
Result<bool> SameAsDownloaded(HANDLE file, const std::string& downloaded) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return std::unexpected(LastSystemError());
    if (static_cast<unsigned long long>(size.QuadPart) != downloaded.size()) return false;
    std::string buffer(65536, '\0');
    std::size_t offset = 0;
    while (offset < downloaded.size()) {
        DWORD got = 0;
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return std::unexpected(LastSystemError());
        }
        if (got == 0 || downloaded.compare(offset, got, buffer, 0, got) != 0) return false;
        offset += got;
    }
    if (!SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
        return std::unexpected(LastSystemError());
    }
    return true;
}

// Chain faults that no Authenticode verdict accepts. Wine's WinVerifyTrust passes a chain
// ending in an untrusted root or in no root at all, so the chain it built is judged here again.
struct ChainFault {
    DWORD status;
    HRESULT code;
};
constexpr ChainFault kChainFaults[] = {
    {CERT_TRUST_IS_UNTRUSTED_ROOT, CERT_E_UNTRUSTEDROOT},
    {CERT_TRUST_IS_PARTIAL_CHAIN, CERT_E_CHAINING},
    {CERT_TRUST_IS_CYCLIC, CERT_E_CHAINING},
    {CERT_TRUST_IS_NOT_SIGNATURE_VALID, TRUST_E_CERT_SIGNATURE},
    {CERT_TRUST_IS_REVOKED, CRYPT_E_REVOKED},
};

// The organisation of the verified signature's leaf certificate, or the code of the fault
// of its chain.
std::expected<std::wstring, HRESULT> SignerOrganisation(const TrustApi& api, HANDLE state_data) {
    CRYPT_PROVIDER_DATA* provider = api.provider_data(state_data);
    CRYPT_PROVIDER_SGNR* signer = provider ? api.signer(provider, 0, FALSE, 0) : nullptr;
    if (!signer || !signer->pChainContext || signer->csCertChain == 0 || !signer->pasCertChain) {
        return std::unexpected(CERT_E_CHAINING);
    }
    const DWORD status = signer->pChainContext->TrustStatus.dwErrorStatus;
    for (const ChainFault& fault : kChainFaults) {
        if (status & fault.status) return std::unexpected(fault.code);
    }
    PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;
    wchar_t name[256] = {};
    api.certificate_name(certificate, CERT_NAME_ATTR_TYPE, 0,
                         const_cast<char*>(szOID_ORGANIZATION_NAME), name, 256);
    return name;
}

}  // namespace

// Between the signature check and the installer's start nobody may change or replace the
// file: it stays open without write or delete sharing, held by the verified record's lock.
Result<VerifiedInstaller> VerifyBootstrapper(const DownloadedInstaller& downloaded) {
    const auto& loaded = Trust();
    if (!loaded) return std::unexpected(loaded.error());
    const TrustApi& api = *loaded;
    const auto wide = Wide(downloaded.path);
    Handle held(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held) return std::unexpected(LastSystemError());
    const Result<bool> same = SameAsDownloaded(held.Get(), downloaded.contents);
    if (!same) return std::unexpected(same.error());
    if (!*same) return Fail("the runtime installer changed after its download");
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wide.c_str();
    file.hFile = held.Get();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG verdict = api.verify_trust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    std::expected<std::wstring, HRESULT> organisation =
        std::unexpected(static_cast<HRESULT>(verdict));
    if (verdict == ERROR_SUCCESS) organisation = SignerOrganisation(api, data.hWVTStateData);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    api.verify_trust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (!organisation) {
        return std::unexpected(
            HresultError("the runtime installer is not validly signed", organisation.error()));
    }
    if (*organisation != L"Microsoft Corporation") {
        return Fail("the runtime installer is not signed by Microsoft (signed by \"" +
                    Narrow(*organisation) + "\")");
    }
    return VerifiedInstaller{downloaded.path, std::make_shared<Handle>(std::move(held))};
}

}  // namespace zelnory::windows_host
