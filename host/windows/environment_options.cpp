/*
 * Answers the runtime's COM calls for its browser settings out of one heap object.
 * MakeEnvironmentOptions moves the caller's values into that object, and from then on the
 * reference count decides how long it lives. Getters and setters share the one values_ record:
 * strings pass through CopyOut and CopyIn, which copy in both directions, and flags are converted
 * between BOOL and bool.
 */
#include "host/windows/environment_options.h"

#include <atomic>
#include <cstring>

namespace zelnory::windows_host {
namespace {

using webview2::ICoreWebView2EnvironmentOptions;
using webview2::ICoreWebView2EnvironmentOptions2;

// The runtime frees what a getter returns, with CoTaskMemFree.
HRESULT CopyOut(const std::wstring& value, LPWSTR* out) {
    if (!out) return E_POINTER;
    // The extra element carries the terminating null: "en-US" has 5 characters, so 6 * 2 = 12
    // bytes are copied. An empty value still yields an allocated empty string, not a null pointer.
    const size_t bytes = (value.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, value.c_str(), bytes);
    return S_OK;
}

HRESULT CopyIn(LPCWSTR value, std::wstring& into) {
    // A null pointer is stored as an empty string, because assigning null to a std::wstring is
    // undefined.
    into = value ? value : L"";
    return S_OK;
}

HRESULT BoolOut(bool value, BOOL* out) {
    if (!out) return E_POINTER;
    *out = value ? TRUE : FALSE;
    return S_OK;
}

class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions2 {
public:
    explicit EnvironmentOptions(EnvironmentOptionValues values) : values_(std::move(values)) {}
    virtual ~EnvironmentOptions() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // Both bases bring an IUnknown of their own, and COM identity demands the same pointer for
        // each IUnknown query, so the first interface answers for it.
        if (IsEqualGUID(riid, webview2::kIidEnvironmentOptions) ||
            IsEqualGUID(riid, IID_IUnknown)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        } else if (IsEqualGUID(riid, webview2::kIidEnvironmentOptions2)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions2*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The pointer handed out carries a reference of its own, which the receiver must release.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because references_ no longer exists once the object
        // has deleted itself.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return CopyOut(values_.additional_browser_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        return CopyIn(value, values_.additional_browser_arguments);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
        return CopyOut(values_.language, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        return CopyIn(value, values_.language);
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return CopyOut(values_.target_compatible_browser_version, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return CopyIn(value, values_.target_compatible_browser_version);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        return BoolOut(values_.allow_single_sign_on, allow);
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        // A BOOL is an int, and any nonzero value counts as true: 2 is stored as true and read
        // back as TRUE, which is 1.
        values_.allow_single_sign_on = allow != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) override {
        return BoolOut(values_.exclusive_user_data_folder_access, value);
    }
    HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) override {
        values_.exclusive_user_data_folder_access = value != FALSE;
        return S_OK;
    }

private:
    EnvironmentOptionValues values_;
    // Starts at one for the creator; from zero, the first matched AddRef and Release would delete
    // the object.
    std::atomic<ULONG> references_ = 1;
};

}  // namespace

ComRef<ICoreWebView2EnvironmentOptions> MakeEnvironmentOptions(EnvironmentOptionValues values) {
    return ComRef<ICoreWebView2EnvironmentOptions>::Adopt(
        static_cast<ICoreWebView2EnvironmentOptions*>(new EnvironmentOptions(std::move(values))));
}

}  // namespace zelnory::windows_host
