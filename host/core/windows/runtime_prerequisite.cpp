#include "host/core/windows/runtime_prerequisite.h"

#include <utility>

#include "host/core/windows/runtime_version.h"

namespace zelnory {
namespace {

// Downloads, verifies, runs and deletes the bootstrapper; true when the installer
// reported success.
Result<bool> InstallRuntime(const RuntimePrerequisitePorts& ports) {
    Result<DownloadedInstaller> downloaded = ports.fetch_bootstrapper();
    if (!downloaded) return std::unexpected(downloaded.error());
    const std::string path = downloaded->path;

    Result<VerifiedInstaller> verified = ports.verify_signature(*downloaded);
    downloaded->contents = std::string{};  // an installer is megabytes
    if (!verified) {
        // The signature failure is the one worth reporting, even if the delete fails too.
        (void)ports.delete_file(path);
        return std::unexpected(verified.error());
    }

    // the run takes the lock with it: it ends before the file is deleted
    const Result<bool> succeeded = ports.run_bootstrapper(std::move(*verified));
    if (!succeeded) return std::unexpected(succeeded.error());

    if (Result<void> deleted = ports.delete_file(path); !deleted) {
        return std::unexpected(deleted.error());
    }
    return *succeeded;
}

// Asks first, then installs; a declined prompt touches no network.
Result<std::string> OfferInstall(const RuntimePrerequisitePorts& ports, bool missing,
                                 const std::string& version_text) {
    const std::string_view prompt =
        missing ? RuntimeMessages::kMissingPrompt : RuntimeMessages::kOutdatedPrompt;
    if (!ports.ask_ok_cancel(prompt, RuntimeMessages::kPromptTitle)) {
        return Fail(std::string(RuntimeMessages::kDeclined));
    }

    const Result<bool> installed = InstallRuntime(ports);
    if (!installed) {
        ports.show_error(installed.error().message, RuntimeMessages::kErrorTitle);
        return std::unexpected(installed.error());
    }
    // A failed install still lets start-up go on; creating the web view reports it later.
    if (!*installed)
        ports.show_error(RuntimeMessages::kInstallFailed, RuntimeMessages::kErrorTitle);
    return version_text;
}

}  // namespace

Result<std::string> CheckWebViewRuntime(const RuntimePrerequisitePorts& ports) {
    const Result<std::optional<InstalledRuntime>> found = ports.find_installed_runtime();
    if (!found) return std::unexpected(found.error());

    std::string version_text;
    Result<std::string> result;
    if (!found->has_value()) {
        result = OfferInstall(ports, /*missing=*/true, version_text);
    } else {
        version_text = RuntimeVersionText((*found)->version);
        result = RuntimeAtLeast((*found)->version, kMinimumRuntimeVersion)
                     ? Result<std::string>(version_text)
                     : OfferInstall(ports, /*missing=*/false, version_text);
    }

    if (!version_text.empty()) {
        ports.log_debug(
            "WebView2 Runtime Version '" + version_text +
            "' installed. Minimum version required: " + std::string(kMinimumRuntimeVersion) + ".");
    }
    return result;
}

}  // namespace zelnory
