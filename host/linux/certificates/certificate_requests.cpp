#include "host/linux/certificates/certificate_requests.h"

#include <algorithm>
#include <memory>
#include <string>

#include "host/core/certificates/token_uris.h"
#include "host/core/text/ascii.h"
#include "host/core/text/display_text.h"
#include "host/core/text/secret_text.h"
#include "host/linux/certificates/token_certificates.h"
#include "host/linux/dialogs.h"
#include "host/linux/failed_loads.h"
#include "host/linux/owners.h"

namespace zelnory::linux_host {
namespace {

// One request on its way through the dialogs; it ends with the request answered.
struct PendingRequest {
    CertificateRequestContext context;
    GObjectOwner<WebKitAuthenticationRequest> request;
    WebOrigin server;     // the server asking, https as it is over TLS
    std::string site;     // "host:port", as the dialogs name it
    std::string address;  // the page being loaded, for the failed-load page
};

using Pending = std::shared_ptr<PendingRequest>;

Pending Begin(const CertificateRequestContext& context, WebKitAuthenticationRequest* request) {
    auto pending = std::make_shared<PendingRequest>();
    pending->context = context;
    pending->request = RefObject(request);
    pending->server = {.scheme = "https",
                       .host = AsciiLower(webkit_authentication_request_get_host(request)),
                       .port = static_cast<int>(webkit_authentication_request_get_port(request))};
    pending->site = ServerText(pending->server);
    // the load that asked: the latest navigation to this server (the view still shows the
    // page before it)
    const auto navigated =
        context.last_navigation ? OriginOf(*context.last_navigation) : std::nullopt;
    pending->address = navigated && SameServer(*navigated, pending->server)
                           ? *context.last_navigation
                           : "https://" + pending->site + "/";
    return pending;
}

// No certificate: the request is cancelled and the page says why the load went no further.
void GiveUp(const Pending& pending, const std::string& reason) {
    webkit_authentication_request_cancel(pending->request.Get());
    ShowFailedLoad(pending->context.view, *pending->context.log, pending->address, reason);
}

void AskForCertificate(const Pending& pending, const std::string& problem);

void TryFiles(const Pending& pending, const CertificateFiles& files, bool remember,
              const std::string& passphrase, bool asked_before) {
    const ClientCertificateChoice choice{.host = pending->server.host,
                                         .port = EffectivePort(pending->server),
                                         .certificate_path = files.certificate_path,
                                         .key_path = files.key_path};
    auto loaded = LoadClientCertificate(choice, passphrase);
    if (loaded) {
        GTlsCertificate* certificate = loaded->Get();
        UseClientCertificate(*pending->context.certificates, pending->server, certificate);
        if (remember) {
            if (auto kept = RememberClientCertificate(*pending->context.certificates, choice);
                !kept) {
                LogError(*pending->context.log, kept.error().message);
            }
        }
        g_autoptr(WebKitCredential) credential = webkit_credential_new_for_certificate(
            certificate, WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
        webkit_authentication_request_authenticate(pending->request.Get(), credential);
        return;
    }
    const auto& failure = loaded.error();
    switch (failure.kind) {
        case CertificateLoadFailure::NeedsPassphrase:
        case CertificateLoadFailure::WrongPassphrase: {
            g_autofree char* name = g_path_get_basename(
                (files.key_path.empty() ? files.certificate_path : files.key_path).c_str());
            std::string heading = std::string{name} + " is protected by a passphrase.";
            if (failure.kind == CertificateLoadFailure::WrongPassphrase || asked_before) {
                heading += "\nThat passphrase is not the right one; try again.";
            }
            AskSecret(pending->context.parent,
                      {.title = "Passphrase Required",
                       .heading = heading,
                       .label = "Passphrase",
                       .accept = "_Unlock"},
                      [pending, files, remember](std::optional<std::string> secret) {
                          if (!secret) {
                              return GiveUp(pending, "No client certificate was given.");
                          }
                          TryFiles(pending, files, remember, *secret, true);
                          WipeText(*secret);
                      });
            return;
        }
        case CertificateLoadFailure::NeedsKeyFile:
            ChooseKeyFile(pending->context.parent, files.certificate_path,
                          [pending, files, remember](std::optional<std::string> key) {
                              if (!key) return AskForCertificate(pending, {});
                              TryFiles(
                                  pending,
                                  {.certificate_path = files.certificate_path, .key_path = *key},
                                  remember, {}, false);
                          });
            return;
        case CertificateLoadFailure::Unusable:
            LogWarning(*pending->context.log, failure.message);
            AskForCertificate(pending, "That certificate cannot be used: " + failure.message);
            return;
    }
}

void AskForCertificate(const Pending& pending, const std::string& problem) {
    const auto choices = ChoicesForServer(pending->context.certificates->remembered,
                                          pending->server.host, EffectivePort(pending->server));
    const auto on_tokens = ListTokenCertificates(*pending->context.log);
    std::vector<CertificateFiles> offered;
    offered.reserve(choices.size() + on_tokens.size());
    for (const auto& choice : choices) {
        offered.push_back(
            {.certificate_path = choice.certificate_path, .key_path = choice.key_path});
    }
    // the certificates on the user's tokens follow those chosen before for this server
    for (const auto& certificate : on_tokens) {
        if (std::ranges::none_of(offered, [&](const CertificateFiles& files) {
                return files.certificate_path == certificate.uri;
            })) {
            offered.push_back({.certificate_path = certificate.uri, .key_path = {}});
        }
    }
    AskClientCertificate(pending->context.parent, pending->site, offered, problem,
                         [pending](std::optional<CertificateAnswer> answer) {
                             if (!answer) {
                                 return GiveUp(pending, "No client certificate was given.");
                             }
                             TryFiles(pending, answer->files, answer->remember, {}, false);
                         });
}

}  // namespace

void AnswerCertificateRequest(const CertificateRequestContext& context,
                              WebKitAuthenticationRequest* request) {
    AskForCertificate(Begin(context, request), {});
}

void AnswerPinRequest(const CertificateRequestContext& context,
                      WebKitAuthenticationRequest* request) {
    auto pending = Begin(context, request);
    // the realm of a PIN request is the token's description from the TLS library
    const char* realm = webkit_authentication_request_get_realm(request);
    const std::string label = TokenLabelOfPinRequest(realm ? realm : "");
    const std::string token = label.empty() ? std::string{"the security token"}
                                            : "\u201C" + DisplayText(label) + "\u201D";
    std::string heading =
        pending->site + " asks for a certificate on " + token + ". Enter its PIN to use it.";
    const auto flags = webkit_authentication_request_get_certificate_pin_flags(request);
    if ((flags & G_TLS_PASSWORD_RETRY) != 0) heading += "\nThe PIN was not right; try again.";
    if ((flags & G_TLS_PASSWORD_FINAL_TRY) != 0) {
        heading += "\nThis is the last try before the token locks.";
    } else if ((flags & G_TLS_PASSWORD_MANY_TRIES) != 0) {
        heading += "\nFew tries are left before the token locks.";
    }
    AskSecret(context.parent,
              {.title = "PIN Required", .heading = heading, .label = "PIN", .accept = "_Unlock"},
              [pending, label](std::optional<std::string> pin) {
                  if (!pin) return GiveUp(pending, "No PIN was given for the certificate.");
                  HoldTokenPin(*pending->context.certificates, label, *pin);
                  g_autoptr(WebKitCredential) credential =
                      webkit_credential_new_for_certificate_pin(pin->c_str(),
                                                                WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
                  webkit_authentication_request_authenticate(pending->request.Get(), credential);
                  WipeText(*pin);
              });
}

void RefuseAuthenticationRequest(const CertificateRequestContext& context,
                                 WebKitAuthenticationRequest* request, const std::string& what) {
    auto pending = Begin(context, request);
    LogError(*context.log,
             pending->site + " asked for " + what + ", which Zelnory does not answer; refused");
    GiveUp(pending, "The site asked for " + what + ", which Zelnory cannot give.");
}

}  // namespace zelnory::linux_host
