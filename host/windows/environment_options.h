// The environment-options object the host hands to the runtime when it creates the
// environment. One object, two interfaces: the second derives from IUnknown only, so it has
// a vtable of its own and QueryInterface hands out the matching pointer.
#pragma once

#include <string>

#include "host/windows/com.h"

namespace zelnory::windows_host {

struct EnvironmentOptionValues {
    std::wstring additional_browser_arguments;
    std::wstring language;
    std::wstring target_compatible_browser_version;
    bool allow_single_sign_on = false;
    bool exclusive_user_data_folder_access = false;
};

ComRef<webview2::ICoreWebView2EnvironmentOptions> MakeEnvironmentOptions(
    EnvironmentOptionValues values);

}  // namespace zelnory::windows_host
