// The two files of the user's certificate choices as the program reads them at start (the
// certificate exceptions and the client certificate choices), whatever they came to hold:
// what is read back from a file written from what was read is the same, line for line, and
// nothing read is a server the program could not name (a port out of range, an empty host).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/core/certificates/certificate_exceptions.h"
#include "host/core/certificates/client_certificate_choices.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zelnory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text{reinterpret_cast<const char*>(data), size};

    const auto exceptions = ParseCertificateExceptions(text);
    for (const auto& entry : exceptions.exceptions.entries) {
        FUZZ_CHECK(!entry.host.empty() && entry.port >= 1 && entry.port <= 65535,
                   "an exception for no server");
    }
    const auto written = SerializeCertificateExceptions(exceptions.exceptions);
    const auto again = ParseCertificateExceptions(written);
    FUZZ_CHECK(again.known_format && again.skipped_lines == 0, "its own file is not read whole");
    FUZZ_CHECK(SerializeCertificateExceptions(again.exceptions) == written,
               "exceptions written differently once read back");

    const auto choices = ParseClientCertificateChoices(text);
    for (const auto& entry : choices.choices.entries) {
        FUZZ_CHECK(!entry.host.empty() && entry.port >= 1 && entry.port <= 65535,
                   "a choice for no server");
        FUZZ_CHECK(!entry.certificate_path.empty(), "a choice of no certificate");
    }
    const auto kept = SerializeClientCertificateChoices(choices.choices);
    const auto reread = ParseClientCertificateChoices(kept);
    FUZZ_CHECK(reread.known_format && reread.skipped_lines == 0, "its own file is not read whole");
    FUZZ_CHECK(SerializeClientCertificateChoices(reread.choices) == kept,
               "choices written differently once read back");
    return 0;
}
