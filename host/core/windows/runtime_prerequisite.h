// The start-up check that a recent enough WebView2 runtime is installed, and the
// offer to install it, over injected dialogs, download, signature check and process ports.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/error.h"
#include "host/core/windows/runtime_lookup.h"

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

// The installer as downloaded: where it was saved and the bytes written there, so the
// signature check can tell a file swapped after the download closed it.
struct DownloadedInstaller {
    std::string path;
    std::string contents;
};

// The installer whose signature was checked. While `lock` (or a copy of it) lives, nobody
// can change or replace the file, so the run starts the very file that was verified.
struct VerifiedInstaller {
    std::string path;
    std::shared_ptr<const void> lock;
};

struct RuntimePrerequisitePorts {
    std::function<Result<std::optional<InstalledRuntime>>()> find_installed_runtime;
    // OK/Cancel box without owner; true only for OK.
    std::function<bool(std::string_view text, std::string_view title)> ask_ok_cancel;
    // Downloads the bootstrapper into the temporary folder.
    std::function<Result<DownloadedInstaller>()> fetch_bootstrapper;
    // Fails, saying why, unless the saved file is still the download and carries a valid
    // signature by Microsoft; on success the file is locked until the run releases it.
    std::function<Result<VerifiedInstaller>(const DownloadedInstaller&)> verify_signature;
    // Runs the verified file, releases its lock once it has started (or cannot start) and
    // waits for it; true when it exits with code 0.
    std::function<Result<bool>(VerifiedInstaller)> run_bootstrapper;
    std::function<Result<void>(std::string_view path)> delete_file;
    // Error box without owner.
    std::function<void(std::string_view text, std::string_view title)> show_error;
    std::function<void(std::string_view line)> log_debug;
};

// The version text of the runtime found (empty when none was found and the installer
// ran), or the error that ends start-up.
Result<std::string> CheckWebViewRuntime(const RuntimePrerequisitePorts& ports);

}  // namespace zelnory
