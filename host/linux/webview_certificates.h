// Server certificates the system does not trust, put to the user: the dialog with the
// certificate's facts and problems, the user's trust kept for that server, and a page committed
// with a certificate trusted for another port of its host asked about again.
#pragma once

#include <webkit/webkit.h>

#include "host/linux/webview.h"

namespace zelnory::linux_host {

// A load failed on the certificate: the user is asked (one question at a time). Trusted, the
// address is loaded again; cancelled, the failed-load page says so. False where the failure
// names no server or certificate to ask about.
bool AskAboutFailedCertificate(WebViewRecord& record, const char* failing_uri,
                               GTlsCertificate* certificate, GTlsCertificateFlags errors);

// The engine accepts a certificate the user trusted for every port of its host; the user
// trusted it for one server. A page committed from another port with it is put to the user
// before it runs on.
void CheckCommittedCertificate(WebViewRecord& record);

}  // namespace zelnory::linux_host
