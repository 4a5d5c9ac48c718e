#include "kit/SecretItemStore.h"

#include <libsecret/secret.h>

#include <mutex>
#include <utility>

namespace orv::kit {

std::string_view toString(SecretItemErrorCode code) {
  switch (code) {
    case SecretItemErrorCode::itemExists:
      return "secret_item_exists";
    case SecretItemErrorCode::unavailable:
      return "secret_service_unavailable";
  }
  return "secret_service_unavailable";
}

SecretItemError::SecretItemError(SecretItemErrorCode code, std::string detail)
    : Error(std::string(toString(code)) + (detail.empty() ? "" : " (" + detail + ")")), itemCode_(code) {}

namespace {

struct GErrorBox {
  GError* error = nullptr;
  ~GErrorBox() {
    if (error != nullptr) g_error_free(error);
  }
  std::string text() const { return error != nullptr && error->message != nullptr ? error->message : ""; }
};

template <class T>
struct GObjectRef {
  T* object = nullptr;
  explicit GObjectRef(T* o = nullptr) : object(o) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() {
    if (object != nullptr) g_object_unref(object);
  }
};

struct ValueRef {
  SecretValue* value;
  ~ValueRef() {
    if (value != nullptr) secret_value_unref(value);
  }
};

struct ItemList {
  GList* items = nullptr;
  ItemList() = default;
  ItemList(ItemList&& other) noexcept : items(std::exchange(other.items, nullptr)) {}
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ItemList& operator=(ItemList&&) = delete;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

struct Attributes {
  GHashTable* table;
  Attributes(const std::string& service, const std::string& account)
      : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
};

[[noreturn]] void unavailable(std::string detail) {
  throw SecretItemError(SecretItemErrorCode::unavailable, std::move(detail));
}

class SecretServiceItemStore final : public SecretItemStore {
 public:
  explicit SecretServiceItemStore(std::string schemaName) : schemaName_(std::move(schemaName)) {
    schema_.name = schemaName_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    schema_.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema_.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema_.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  }

  void add(const std::string& service, const std::string& account, std::string_view data) override {
    std::lock_guard lock(mutex_);
    GObjectRef<SecretService> secretService(connect());
    ItemList found = search(secretService.object, service, account);
    if (found.items != nullptr) throw SecretItemError(SecretItemErrorCode::itemExists, {});
    GErrorBox error;
    GObjectRef<SecretCollection> collection(secret_collection_for_alias_sync(
        secretService.object, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error.error));
    if (collection.object == nullptr) unavailable(error.error ? error.text() : "no default collection");
    if (secret_collection_get_locked(collection.object)) unavailable("the default collection is locked");
    Attributes attributes(service, account);
    ValueRef value{secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream")};
    const std::string label = service + " " + account;
    GObjectRef<SecretItem> item(secret_item_create_sync(collection.object, &schema_, attributes.table,
                                                        label.c_str(), value.value, SECRET_ITEM_CREATE_NONE,
                                                        nullptr, &error.error));
    if (item.object == nullptr) unavailable(error.text());
  }

  std::optional<std::string> copy(const std::string& service, const std::string& account) override {
    std::lock_guard lock(mutex_);
    GObjectRef<SecretService> secretService(connect());
    ItemList found = search(secretService.object, service, account);
    if (found.items == nullptr) return std::nullopt;
    auto* item = static_cast<SecretItem*>(found.items->data);
    requireUnlocked(item);
    GErrorBox error;
    if (!secret_item_load_secret_sync(item, nullptr, &error.error)) unavailable(error.text());
    ValueRef value{secret_item_get_secret(item)};
    if (value.value == nullptr) unavailable("the item holds no secret");
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.value, &length);
    return std::string(bytes, length);
  }

  bool update(const std::string& service, const std::string& account, std::string_view data) override {
    std::lock_guard lock(mutex_);
    GObjectRef<SecretService> secretService(connect());
    ItemList found = search(secretService.object, service, account);
    if (found.items == nullptr) return false;
    auto* item = static_cast<SecretItem*>(found.items->data);
    requireUnlocked(item);
    ValueRef value{secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream")};
    GErrorBox error;
    if (!secret_item_set_secret_sync(item, value.value, nullptr, &error.error)) unavailable(error.text());
    return true;
  }

  void remove(const std::string& service, const std::string& account) override {
    std::lock_guard lock(mutex_);
    GObjectRef<SecretService> secretService(connect());
    ItemList found = search(secretService.object, service, account);
    for (GList* node = found.items; node != nullptr; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      requireUnlocked(item);
      GErrorBox error;
      if (!secret_item_delete_sync(item, nullptr, &error.error)) unavailable(error.text());
    }
  }

 private:
  static SecretService* connect() {
    GErrorBox error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.error);
    if (service == nullptr) unavailable(error.text());
    return service;
  }

  ItemList search(SecretService* service, const std::string& serviceName, const std::string& account) {
    Attributes attributes(serviceName, account);
    GErrorBox error;
    ItemList list;
    // Locked items are listed without unlocking them: unlocking could open a prompt.
    list.items = secret_service_search_sync(service, &schema_, attributes.table, SECRET_SEARCH_ALL, nullptr,
                                            &error.error);
    if (error.error != nullptr) unavailable(error.text());
    return list;
  }

  static void requireUnlocked(SecretItem* item) {
    if (secret_item_get_locked(item)) unavailable("the item is locked");
  }

  std::string schemaName_;
  SecretSchema schema_{};
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<SecretItemStore> makeSecretServiceItemStore(std::string schemaName) {
  return std::make_unique<SecretServiceItemStore>(std::move(schemaName));
}

}  // namespace orv::kit
