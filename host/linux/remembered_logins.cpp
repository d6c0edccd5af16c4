#include "host/linux/remembered_logins.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "host/core/text/ascii.h"
#include "host/core/text/secret_text.h"
#include "host/linux/owners.h"

namespace zelnory::linux_host {
namespace {

const SecretSchema* LoginSchema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = kLoginSchemaName;
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"scheme", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"host", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[2] = {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER};
        made.attributes[3] = {"realm", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[4] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

using Attributes = NullableOwner<GHashTable*, g_hash_table_unref>;

// The space's attributes (the user's too where given); the table owns its texts, and is held
// by the call's record until it ends.
Attributes SpaceAttributes(const LoginSpace& space, std::optional<std::string_view> user) {
    Attributes attributes{g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)};
    const auto put = [&](const char* name, const std::string& value) {
        g_hash_table_insert(attributes.Get(), g_strdup(name), g_strdup(value.c_str()));
    };
    put("scheme", AsciiLower(space.origin.scheme));
    put("host", AsciiLower(space.origin.host));
    put("port", std::to_string(EffectivePort(space.origin)));
    put("realm", space.realm);
    if (user) put("user", std::string{*user});
    return attributes;
}

// A keyring that is not there: no Secret Service on the bus, no bus.
bool IsAbsence(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
           error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR;
}

struct LookUp {
    Attributes attributes;
    std::function<void(KeyringFound)> found;
    ShellLog* log = nullptr;
};

void LookedUp(GObject*, GAsyncResult* result, gpointer data) {
    auto call = TakeBack<LookUp>(data);
    g_autoptr(GError) error = nullptr;
    GList* items = secret_service_search_finish(nullptr, result, &error);
    if (error) {
        std::string why = error->message;
        if (!IsAbsence(error)) LogError(*call->log, "the keyring could not be searched: " + why);
        return call->found(std::unexpected(std::move(why)));
    }
    SecretItem* newest = nullptr;
    for (GList* item = items; item; item = item->next) {
        auto* candidate = SECRET_ITEM(item->data);
        if (!newest || secret_item_get_modified(candidate) > secret_item_get_modified(newest)) {
            newest = candidate;
        }
    }
    std::optional<RememberedLogin> login;
    g_autoptr(SecretValue) secret = newest ? secret_item_get_secret(newest) : nullptr;
    if (newest && secret) {  // none while the keyring stays locked
        g_autoptr(GHashTable) attributes = secret_item_get_attributes(newest);
        const auto* user = static_cast<const char*>(g_hash_table_lookup(attributes, "user"));
        const char* password = secret_value_get_text(secret);
        if (user && password) login = RememberedLogin{user, password};
    }
    g_list_free_full(items, g_object_unref);
    call->found(std::move(login));
}

struct Store {
    Attributes space;
    Attributes attributes;
    std::string label;
    NullableOwner<SecretValue*, secret_value_unref> secret;
    ShellLog* log = nullptr;
};

void Stored(GObject*, GAsyncResult* result, gpointer data) {
    auto call = TakeBack<Store>(data);
    g_autoptr(GError) error = nullptr;
    if (!secret_password_store_finish(result, &error)) {
        LogError(*call->log, std::string{"the login could not be remembered: "} + error->message);
    }
}

// The space's old items are gone (another user's among them): the new one is written.
void ClearedForStore(GObject*, GAsyncResult* result, gpointer data) {
    auto call = TakeBack<Store>(data);
    g_autoptr(GError) error = nullptr;
    secret_password_clear_finish(result, &error);
    if (error) {
        return LogError(*call->log,
                        std::string{"the login could not be remembered: "} + error->message);
    }
    // the record goes on to the next callback as it is: its texts are the call's arguments
    Store* record = call.release();
    secret_password_storev_binary(LoginSchema(), record->attributes.Get(),
                                  SECRET_COLLECTION_DEFAULT, record->label.c_str(),
                                  record->secret.Get(), nullptr, Stored, record);
}

struct Clear {
    Attributes attributes;
    ShellLog* log = nullptr;
};

void Cleared(GObject*, GAsyncResult* result, gpointer data) {
    auto call = TakeBack<Clear>(data);
    g_autoptr(GError) error = nullptr;
    secret_password_clear_finish(result, &error);
    if (error)
        LogError(*call->log, std::string{"the login could not be forgotten: "} + error->message);
}

}  // namespace

void LookUpRememberedLogin(const LoginSpace& space, std::function<void(KeyringFound)> found,
                           ShellLog* log) {
    auto attributes = SpaceAttributes(space, std::nullopt);
    GHashTable* table = attributes.Get();
    // unlocking may ask for the keyring's password, as any program that reads it
    secret_service_search(nullptr, LoginSchema(), table,
                          static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                         SECRET_SEARCH_LOAD_SECRETS),
                          nullptr, LookedUp,
                          HandOver(LookUp{std::move(attributes), std::move(found), log}));
}

void RememberLogin(const LoginSpace& space, std::string_view user, std::string_view password,
                   ShellLog* log) {
    std::string text{password};
    Store store{.space = SpaceAttributes(space, std::nullopt),
                .attributes = SpaceAttributes(space, user),
                .label = RememberedLoginLabel(space, user),
                .secret = NullableOwner<SecretValue*, secret_value_unref>{secret_value_new(
                    text.c_str(), -1, "text/plain")},
                .log = log};
    WipeText(text);
    GHashTable* table = store.space.Get();
    secret_password_clearv(LoginSchema(), table, nullptr, ClearedForStore,
                           HandOver(std::move(store)));
}

void ForgetRememberedLogin(const LoginSpace& space, ShellLog* log) {
    auto attributes = SpaceAttributes(space, std::nullopt);
    GHashTable* table = attributes.Get();
    secret_password_clearv(LoginSchema(), table, nullptr, Cleared,
                           HandOver(Clear{std::move(attributes), log}));
}

}  // namespace zelnory::linux_host
