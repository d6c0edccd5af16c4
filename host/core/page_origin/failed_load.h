// The page that says a load failed: its address on the page origin carries what was tried and
// the engine's words for what went wrong, and the launcher's address carries the tried address
// back into its field. The pages read both as text, never as markup.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelnory {

// "<origin>/failed.html?address=<address>&reason=<reason>", both encoded.
std::string FailedLoadAddress(std::string_view origin, std::string_view address,
                              std::string_view reason);

// The same page, saying that the page open at `address` stopped: its process ended.
// "<origin>/failed.html?stopped&address=<address>&reason=<reason>", both encoded.
std::string StoppedPageAddress(std::string_view origin, std::string_view address,
                               std::string_view reason);

// The address a failed-load or stopped page of the origin was shown for; nullopt for any other
// address.
std::optional<std::string> TriedAddressOf(std::string_view origin, std::string_view address);

// "<origin>/#address=<address>", encoded: the launcher with the address in its field.
std::string LauncherAddressWith(std::string_view origin, std::string_view address);

// Whether a failed load of this address is explained by the failed-load page: not when the
// page itself, or the launcher, failed (nothing better could be shown), and not for an
// address without a scheme.
bool ShowsFailedLoadPage(std::string_view origin, std::string_view address);

// The engine gives no words for a certificate the user refused; the page says this.
inline constexpr std::string_view kRefusedCertificateReason =
    "The server's certificate was not trusted.";

}  // namespace zelnory
