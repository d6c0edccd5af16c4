// The start-up check that a recent enough WebView2 runtime is installed, and the
// offer to install it, over injected dialogs, download, signature check and process ports.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/error.h"
#include "host/core/runtime_lookup.h"

namespace zelnory {

struct RuntimeMessages {
    static constexpr std::string_view kMissingPrompt =
        "The WebView2 runtime is required. Press Ok to download and install. Note: The installer "
        "will download silently so please wait.";
    static constexpr std::string_view kOutdatedPrompt =
        "The WebView2 runtime needs updating. Press Ok to download and install. Note: The "
        "installer will download silently so please wait.";
    static constexpr std::string_view kPromptTitle = "Missing Requirements";
    static constexpr std::string_view kDeclined = "WebView2 runtime not installed";
    static constexpr std::string_view kErrorTitle = "Error";
    static constexpr std::string_view kInstallFailed =
        "The runtime failed to install correctly. Please try again.";
};

struct RuntimePrerequisitePorts {
    std::function<Result<std::optional<InstalledRuntime>>()> find_installed_runtime;
    // OK/Cancel box without owner; true only for OK.
    std::function<bool(std::string_view text, std::string_view title)> ask_ok_cancel;
    // Downloads the bootstrapper into the temporary folder; returns the saved path.
    std::function<Result<std::string>()> fetch_bootstrapper;
    // Fails, saying why, unless the file carries a valid signature by Microsoft.
    std::function<Result<void>(std::string_view path)> verify_signature;
    // Runs the file and waits for it; true when it exits with code 0.
    std::function<Result<bool>(std::string_view path)> run_bootstrapper;
    std::function<Result<void>(std::string_view path)> delete_file;
    // Error box without owner.
    std::function<void(std::string_view text, std::string_view title)> show_error;
    std::function<void(std::string_view line)> log_debug;
};

// Downloads, verifies, runs and deletes the bootstrapper; true when the installer
// reported success.
Result<bool> InstallRuntime(const RuntimePrerequisitePorts& ports);

// The version text of the runtime found (empty when none was found and the installer
// ran), or the error that ends start-up.
Result<std::string> CheckWebViewRuntime(const RuntimePrerequisitePorts& ports);

}  // namespace zelnory
