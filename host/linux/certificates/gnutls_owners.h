// The GnuTLS handles and buffers the host holds, each with the one owner template
// (host/core/owner.h).
#pragma once

#include <gnutls/gnutls.h>
#include <gnutls/pkcs11.h>
#include <gnutls/x509.h>

#include "host/core/owner.h"

namespace zelnory::linux_host {

using GnutlsKey = NullableOwner<gnutls_x509_privkey_t, gnutls_x509_privkey_deinit>;
using GnutlsCertificate = NullableOwner<gnutls_x509_crt_t, gnutls_x509_crt_deinit>;
using GnutlsTokenObject = NullableOwner<gnutls_pkcs11_obj_t, gnutls_pkcs11_obj_deinit>;

// A block GnuTLS allocated: a text or an array of handles. (gnutls_free is a variable, the
// allocator GnuTLS was given, so it cannot be the template's function.)
template <typename T>
struct GnutlsBlockTraits {
    using Value = T*;
    static T* None() { return nullptr; }
    static bool Holds(T* block) { return block != nullptr; }
    static void Free(T* block) { gnutls_free(block); }
};
template <typename T>
using GnutlsBlock = Owner<GnutlsBlockTraits<T>>;

// The bytes of a datum GnuTLS filled, wiped before they are freed: they may be a key.
struct GnutlsDatumTraits {
    using Value = gnutls_datum_t;
    static gnutls_datum_t None() { return {nullptr, 0}; }
    static bool Holds(gnutls_datum_t datum) { return datum.data != nullptr; }
    static void Free(gnutls_datum_t datum) {
        gnutls_memset(datum.data, 0, datum.size);
        gnutls_free(datum.data);
    }
};
using GnutlsDatum = Owner<GnutlsDatumTraits>;

}  // namespace zelnory::linux_host
