/*
 * Turns a certificate the system rejects into a question to the user, and the answer into a fresh
 * load or the failed-load page. Two paths lead to the same dialog: a load that failed on its
 * certificate, and a page already committed with certificate errors that the kept trust does not
 * cover. Both share the record's asking_certificate flag, which is set before the dialog opens and
 * cleared by its answer.
 */
#include "host/linux/webview_certificates.h"

#include <string>

#include "host/core/certificates/certificate_exceptions.h"
#include "host/core/page_origin/failed_load.h"
#include "host/linux/dialogs.h"
#include "host/linux/failed_loads.h"
#include "host/linux/owners.h"

namespace zelnory::linux_host {
namespace {

// Puts a certificate the system does not trust to the user. Trusted, the address is loaded
// again; cancelled, the failed-load page says so and leads on.
void AskAboutCertificate(WebViewRecord& record, const std::string& address, const WebOrigin& server,
                         GTlsCertificate* certificate, GTlsCertificateFlags errors) {
    // While a question is open, a further certificate raises none, and AskAboutFailedCertificate
    // still reports that failure as handled.
    if (record.asking_certificate) return;
    record.asking_certificate = true;
    const auto verdict = CheckServerCertificate(record.trust, server, certificate);
    const auto facts = FactsOf(certificate);
    CertificateQuestion question{
        .heading = CertificateHeading(ServerText(server), verdict == CertificateVerdict::Changed
                                                              ? CertificateVerdict::Changed
                                                              : CertificateVerdict::Unknown),
        .problems = DescribeCertificateProblems(ProblemsOf(errors), server.host),
        .facts = {{"Subject", facts.subject},
                  {"Issuer", facts.issuer},
                  {"Valid from", facts.valid_from},
                  {"Valid until", facts.valid_until},
                  {"SHA-256 fingerprint", facts.fingerprint}}};
    // The answer may come after the caller's arguments are gone, so the callback owns copies of
    // the address and server and a reference to the certificate. The record is held by reference
    // and must outlive the dialog.
    AskCertificateTrust(
        record.window->window, question,
        [&record, address, server, held = ShareObject(certificate)](bool trusted) {
            record.asking_certificate = false;
            if (trusted) {
                // Trust is recorded before the load, which would otherwise meet the same refusal.
                // An error here is logged and the load still goes ahead.
                if (auto kept = TrustServerCertificate(record.trust, server, held.get()); !kept) {
                    LogError(*record.log, kept.error().message);
                }
                webkit_web_view_load_uri(record.view, address.c_str());
            } else {
                ShowFailedLoad(record.view, *record.log, address, kRefusedCertificateReason);
            }
        });
}

}  // namespace

bool AskAboutFailedCertificate(WebViewRecord& record, const char* failing_uri,
                               GTlsCertificate* certificate, GTlsCertificateFlags errors) {
    const auto server = failing_uri ? OriginOf(failing_uri) : std::nullopt;
    if (!server || !certificate) return false;
    AskAboutCertificate(record, failing_uri, *server, certificate, errors);
    return true;
}

void CheckCommittedCertificate(WebViewRecord& record) {
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors{};
    if (!webkit_web_view_get_tls_info(record.view, &certificate, &errors)) return;
    if (!certificate || errors == 0) return;
    const char* uri = webkit_web_view_get_uri(record.view);
    const auto server = uri ? OriginOf(uri) : std::nullopt;
    if (!server) return;
    // With trust given for port 8443 of a host, a page from port 9443 does not pass here and goes
    // on to the question.
    if (TakesServerCertificate(record.trust, *server, certificate)) return;
    // Copied now because the string belongs to the view and changes with the load below.
    const std::string address = uri;
    // Loading the start page lets go of the view's own reference.
    const auto held = RefObject(certificate);
    // The start page takes the place of the committed page before the question opens, so that page
    // does not run on behind the dialog.
    webkit_web_view_load_uri(record.view, std::string{kLinuxPageOriginStart}.c_str());
    AskAboutCertificate(record, address, *server, held.Get(), errors);
}

}  // namespace zelnory::linux_host
