#include "config/V3LocalConfigurationValidation.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

#include "config/V3LocalConfigurationError.h"
#include "kit/Text.h"

namespace orv::config {

namespace {

using foundation::AccountID;
using foundation::UserID;
using Lifecycle = V3ConfiguredAccountLifecycle;
using Reason = V3SecretCleanupReason;

[[noreturn]] void validationCorrupt() { throw V3LocalConfigurationException(V3LocalConfigurationError::corruptStorage); }

void requireRule(bool rule) {
  if (!rule) validationCorrupt();
}

// Whether trimming leaves the text as it is, decided from its ends when they are plain ASCII.
bool isTrimmed(const std::string& text) {
  const auto plain = [](unsigned char c) { return c < 0x80 && c != ' ' && (c < '\t' || c > '\r'); };
  if (!text.empty() && plain(static_cast<unsigned char>(text.front())) && plain(static_cast<unsigned char>(text.back()))) {
    return true;
  }
  return kit::text::trim(text) == text;
}

// At most `limit` user-perceived characters; a text of no more bytes than that needs no counting.
bool withinLength(const std::string& text, std::size_t limit) {
  return text.size() <= limit || kit::text::graphemeCount(text) <= limit;
}

// Stored trimmed, not empty, at most `limit` user-perceived characters.
bool isStoredText(const std::string& text, std::size_t limit) {
  return !text.empty() && isTrimmed(text) && withinLength(text, limit);
}

// UUIDs as two words: hashing and comparing them touches no bytes one by one.
struct ValidationKey {
  std::uint64_t high = 0, low = 0;
  friend bool operator==(const ValidationKey&, const ValidationKey&) = default;
};
struct ValidationPairKey {
  ValidationKey first, second;
  friend bool operator==(const ValidationPairKey&, const ValidationPairKey&) = default;
};

struct ValidationRevocationKey {
  ValidationPairKey account, attempt;
  friend bool operator==(const ValidationRevocationKey&, const ValidationRevocationKey&) = default;
};

ValidationKey keyOf(const kit::Uuid& uuid) {
  ValidationKey key;
  std::memcpy(&key.high, uuid.bytes().data(), 8);
  std::memcpy(&key.low, uuid.bytes().data() + 8, 8);
  return key;
}
ValidationPairKey keyOf(const kit::Uuid& a, const kit::Uuid& b) { return {keyOf(a), keyOf(b)}; }

// A 64-bit finaliser: identifiers that differ in any bit land in unrelated slots.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}
std::uint64_t hashOf(const ValidationKey& key) { return mix(key.high ^ mix(key.low)); }
std::uint64_t hashOf(const ValidationPairKey& key) { return mix(hashOf(key.first) ^ (hashOf(key.second) >> 1)); }
std::uint64_t hashOf(const ValidationRevocationKey& key) {
  return mix(hashOf(key.account) ^ (hashOf(key.attempt) >> 1));
}
std::uint64_t hashOf(std::string_view text) { return mix(std::hash<std::string_view>{}(text)); }

// Records in one flat open-addressed table of (hash, record) slots, at most half full, the key read
// back from the record: adding and finding cost the same whatever the size of the document, so the
// whole check stays linear in it (a sorted vector would add a logarithm, a node-based set a cache
// miss for every node). A table of 50,000 records is still larger than a core's cache: a pass over
// that many asks for each slot some records ahead (`prefetch`).
template <class Record, class KeyOf>
class ValidationLookup {
 public:
  using Key = std::invoke_result_t<KeyOf, const Record&>;

  ValidationLookup(std::size_t expected, KeyOf keyOf) : keyOf_(keyOf) {
    std::size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;
    slots_.resize(capacity);
  }
  // Adds the record; false when a record of its key is there already (that one stays).
  bool add(const Record& record) {
    const Key key = keyOf_(record);
    const std::uint64_t hash = hashOf(key);
    for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
      Slot& slot = slots_[i];
      if (slot.record == nullptr) {
        slot = Slot{hash, &record};
        if (++size_ * 2 > slots_.size()) grow();
        return true;
      }
      if (slot.hash == hash && keyOf_(*slot.record) == key) return false;
    }
  }
  // Asks the processor for the slot where the key's search starts, some records before it is added
  // or found: a table of 50,000 records is larger than a core's cache, and a pass that waits for
  // each slot in turn spends most of its time waiting for memory.
  void prefetch(const Key& key) const { __builtin_prefetch(&slots_[hashOf(key) & mask()]); }
  // The second step, once the key's slots are at hand: asks for the first `bytes` of the record a find
  // of the key reads (its key, and the fields the check reads next to it), without reading the record.
  void prefetchRecord(const Key& key, std::size_t bytes) const {
    const std::uint64_t hash = hashOf(key);
    for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
      const Slot& slot = slots_[i];
      if (slot.record == nullptr) return;
      if (slot.hash == hash) {
        const auto* first = reinterpret_cast<const char*>(slot.record);
        for (std::size_t line = 0; line < bytes; line += 64) __builtin_prefetch(first + line);
        return;
      }
    }
  }
  const Record* find(const Key& key) const {
    const std::uint64_t hash = hashOf(key);
    for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
      const Slot& slot = slots_[i];
      if (slot.record == nullptr) return nullptr;
      if (slot.hash == hash && keyOf_(*slot.record) == key) return slot.record;
    }
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    const Record* record = nullptr;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.record == nullptr) continue;
      for (std::size_t i = slot.hash & mask();; i = (i + 1) & mask()) {
        if (slots_[i].record == nullptr) {
          slots_[i] = slot;
          break;
        }
      }
    }
  }

  KeyOf keyOf_;
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

template <class Record, class KeyOf>
ValidationLookup<Record, KeyOf> lookup(std::size_t expected, KeyOf keyOf) {
  return ValidationLookup<Record, KeyOf>(expected, keyOf);
}

// Whether the records' keys differ from each other.
template <class Range, class KeyOf>
bool allDistinct(const Range& records, KeyOf keyOf) {
  auto seen = lookup<typename Range::value_type>(records.size(), keyOf);
  for (const auto& r : records) {
    if (!seen.add(r)) return false;
  }
  return true;
}

constexpr auto kUserKey = [](const V3LocalUserRecord& u) { return keyOf(u.userID.rawValue()); };
constexpr auto kAccountKey = [](const V3LocalAccountRecord& a) { return keyOf(a.accountID.rawValue()); };
constexpr auto kProxyKey = [](const V3LocalProxyRecord& p) { return keyOf(p.proxyID); };

// Moves `count` entries from `from` to `to`, ordered (stably) by the `bitCount` bits of their hash that
// lie `shift` bits below its top; `start` gets each bucket's first index in `to`, then the count.
template <class Entry>
void spreadByHash(const Entry* from, Entry* to, std::size_t count, int shift, int bitCount,
                  std::vector<std::uint32_t>& start) {
  const auto bucketOf = [shift, bitCount](std::uint64_t hash) {
    return bitCount == 0 ? std::size_t{0} : static_cast<std::size_t>((hash << shift) >> (64 - bitCount));
  };
  start.assign((std::size_t{1} << bitCount) + 1, 0);
  for (std::size_t i = 0; i < count; ++i) ++start[bucketOf(from[i].hash) + 1];
  for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < count; ++i) to[next[bucketOf(from[i].hash)]++] = from[i];
}

// Items gathered in order with their hashes, then sorted by hash through buckets of about sixteen, the
// bucket of an item being the top bits of its hash. The items are spread into the buckets in two
// passes, the first into at most 256 by the top bits, the second within each of those by the next
// bits, and each bucket is then sorted: a pass that writes to a few hundred places at once keeps all
// of them in the cache, where a single pass into thousands of buckets (or a table of all the items)
// writes each item to a line that has to come from memory once there are some tens of thousands. So
// each item costs the same however many there are.
template <class Item>
class HashBuckets {
 public:
  explicit HashBuckets(std::size_t expected) { entries_.reserve(expected); }
  void add(std::uint64_t hash, const Item& item) { entries_.push_back({hash, &item}); }

  // Sorts the items by hash; once, after the last add and before any find.
  void sort() {
    const std::size_t n = entries_.size();
    while ((std::size_t{16} << bits_) < n) ++bits_;
    const int top = bits_ < 8 ? bits_ : 8, low = bits_ - top;
    std::vector<Entry> spread(n);
    std::vector<std::uint32_t> topStart, lowStart;
    spreadByHash(entries_.data(), spread.data(), n, 0, top, topStart);
    starts_.assign((std::size_t{1} << bits_) + 1, static_cast<std::uint32_t>(n));
    for (std::size_t t = 0; t + 1 < topStart.size(); ++t) {
      const std::uint32_t first = topStart[t];
      spreadByHash(spread.data() + first, entries_.data() + first, topStart[t + 1] - first, top, low, lowStart);
      for (std::size_t u = 0; u + 1 < lowStart.size(); ++u) {
        starts_[(t << low) + u] = first + lowStart[u];
        std::sort(entries_.begin() + first + lowStart[u], entries_.begin() + first + lowStart[u + 1],
                  [](const Entry& x, const Entry& y) { return x.hash < y.hash; });
      }
    }
  }
  // Whether no two items are `equal`; only items of equal hash are compared (after sort()).
  template <class Equal>
  bool distinct(Equal equal) const {
    for (auto run = entries_.begin(); run != entries_.end();) {
      auto end = run + 1;
      while (end != entries_.end() && end->hash == run->hash) ++end;
      for (auto i = run; i != end; ++i) {
        for (auto j = i + 1; j != end; ++j) {
          if (equal(*i->item, *j->item)) return false;
        }
      }
      run = end;
    }
    return true;
  }
  // The item of that hash that `matches` (after sort()).
  template <class Matches>
  const Item* find(std::uint64_t hash, Matches matches) const {
    for (std::uint32_t i = starts_[bucketOf(hash)], end = starts_[bucketOf(hash) + 1]; i < end; ++i) {
      if (entries_[i].hash > hash) break;
      if (entries_[i].hash == hash && matches(*entries_[i].item)) return entries_[i].item;
    }
    return nullptr;
  }
  // Asks for the bucket of the hash, some look-ups before find(); then, once it is at hand, for the
  // first `bytes` of the item of that hash.
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&entries_[starts_[bucketOf(hash)]]); }
  void prefetchItem(std::uint64_t hash, std::size_t bytes) const {
    for (std::uint32_t i = starts_[bucketOf(hash)], end = starts_[bucketOf(hash) + 1]; i < end; ++i) {
      if (entries_[i].hash != hash) continue;
      const auto* first = reinterpret_cast<const char*>(entries_[i].item);
      for (std::size_t line = 0; line < bytes; line += 64) __builtin_prefetch(first + line);
      return;
    }
  }

 private:
  struct Entry {
    std::uint64_t hash;
    const Item* item;
  };
  std::size_t bucketOf(std::uint64_t hash) const { return bits_ == 0 ? 0 : static_cast<std::size_t>(hash >> (64 - bits_)); }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> starts_;  // each bucket's first entry, then the count
  int bits_ = 0;
};

// Texts that must differ from each other (the credential references), checked at the end.
class DistinctTexts {
 public:
  explicit DistinctTexts(std::size_t expected) : texts_(expected) {}
  void add(const std::string& text) { texts_.add(hashOf(std::string_view(text)), text); }
  // Once, after the last add.
  bool distinct() {
    texts_.sort();
    return texts_.distinct([](const std::string& a, const std::string& b) { return a == b; });
  }

 private:
  HashBuckets<std::string> texts_;
};

// The records by identifier, so that every cross-record rule is one look-up; adding them checks that
// identifiers are unique. An account or proxy found under another user counts as absent.
struct ValidationIndex {
  ValidationLookup<V3LocalUserRecord, decltype(kUserKey)> users;
  // Gathered in the pass over the accounts and sorted after it (50,000 accounts in a table would
  // each be written to a random place in memory); found only after that.
  HashBuckets<V3LocalAccountRecord> accounts;
  ValidationLookup<V3LocalProxyRecord, decltype(kProxyKey)> proxies;

  explicit ValidationIndex(const V3LocalConfigurationSnapshot& s)
      : users(s.users.size(), kUserKey),
        accounts(s.accounts.size()),
        proxies(s.proxies.size(), kProxyKey) {}

  const V3LocalUserRecord* user(const UserID& id) const { return users.find(keyOf(id.rawValue())); }
  const V3LocalAccountRecord* account(const UserID& user, const AccountID& id) const {
    const auto key = keyOf(id.rawValue());
    const auto* found = accounts.find(hashOf(key), [&key](const V3LocalAccountRecord& a) { return kAccountKey(a) == key; });
    return found != nullptr && found->userID == user ? found : nullptr;
  }
  const V3LocalProxyRecord* proxy(const UserID& user, const kit::Uuid& id) const {
    const auto* found = proxies.find(keyOf(id));
    return found != nullptr && found->userID == user ? found : nullptr;
  }
};

void checkCleanup(const ValidationIndex& index, const V3PendingSecretCleanup& c) {
  // C1 to C3: the user, account and proxy named exist, unless the secret was abandoned.
  requireRule(index.user(c.userID) != nullptr || c.reason == Reason::abandonedUserEnrollment);
  requireRule(!c.accountID || index.account(c.userID, *c.accountID) != nullptr || c.reason == Reason::abandonedAccountSecret);
  requireRule(!c.proxyID || index.proxy(c.userID, *c.proxyID) != nullptr || c.reason == Reason::abandonedProxySecret);
  // C4: a user password has no reference and only the two user reasons; a reference entry has one.
  if (c.kind == V3SecretCleanupKind::userPassword) {
    requireRule(!c.secretReference && (c.reason == Reason::deleteUser || c.reason == Reason::abandonedUserEnrollment));
  } else {
    requireRule(c.secretReference.has_value());
  }
  switch (c.reason) {
    case Reason::abandonedAccountSecret:
      requireRule(c.accountID && c.secretReference &&
              c.secretReference->kind() == V3SecretReference::Kind::platformPassword);
      break;
    case Reason::abandonedProxySecret:
      requireRule(c.proxyID && c.secretReference && c.secretReference->kind() == V3SecretReference::Kind::proxyCredentials);
      break;
    case Reason::deleteAccount: {
      const auto* account = c.accountID ? index.account(c.userID, *c.accountID) : nullptr;
      requireRule(account != nullptr && account->lifecycle == Lifecycle::revoking);
      break;
    }
    case Reason::deleteProxy: {
      const auto* proxy = c.proxyID ? index.proxy(c.userID, *c.proxyID) : nullptr;
      requireRule(proxy != nullptr && proxy->lifecycle == Lifecycle::revoking);
      break;
    }
    case Reason::deleteUser: {
      const auto* user = index.user(c.userID);
      requireRule(user != nullptr && user->lifecycle == Lifecycle::revoking);
      break;
    }
    case Reason::abandonedUserEnrollment:
    case Reason::rotatedAccountSecret:
    case Reason::rotatedProxySecret:
      break;
  }
}

}  // namespace

void validateConfiguration(const V3LocalConfigurationSnapshot& s) {
  requireRule(s.revision >= 1);

  // Each kind of record is read in as few passes as its rules allow: 50,000 accounts are more than
  // the cache holds, so every further pass over them, or over their references, reads them from
  // memory again. Every broken rule throws the same error, so the order of the checks does not show.
  ValidationIndex index(s);
  for (const auto& u : s.users) {
    requireRule(index.users.add(u));
    requireRule(u.revision >= 1 && isStoredText(u.displayName, 80));
  }
  for (const auto& p : s.proxies) requireRule(index.proxies.add(p));

  // Credential references, of accounts and proxies together.
  DistinctTexts references(s.accounts.size() + s.proxies.size());

  // One pass over the accounts: each is indexed and checked while it is at hand. The rules that
  // need every account (unique identifiers and references, revocations, clean-ups) come after it.
  constexpr std::size_t kAhead = 8;  // accounts between a prefetch and the use of what it fetched
  for (std::size_t i = 0; i < s.accounts.size(); ++i) {
    if (i + 3 * kAhead < s.accounts.size()) {
      // The lines of the record that the checks read: identifiers, names, proxy, reference, revision.
      const auto& ahead = s.accounts[i + 3 * kAhead];
      const auto* first = reinterpret_cast<const char*>(&ahead);
      const auto* end = reinterpret_cast<const char*>(&ahead.revision + 1);
      for (const char* line = first; line < end; line += 64) __builtin_prefetch(line);
    }
    if (i + 2 * kAhead < s.accounts.size()) {
      const auto& later = s.accounts[i + 2 * kAhead];
      if (later.platformCredentialReference) __builtin_prefetch(later.platformCredentialReference->rawValue().data());
      __builtin_prefetch(later.displayName.data());  // in the record itself unless it is long
    }
    if (i + kAhead < s.accounts.size()) {
      const auto& next = s.accounts[i + kAhead];
      if (next.proxyID) index.proxies.prefetch(keyOf(*next.proxyID));
    }
    const auto& a = s.accounts[i];
    index.accounts.add(hashOf(kAccountKey(a)), a);
    if (a.platformCredentialReference) references.add(a.platformCredentialReference->rawValue());
    const auto* user = index.user(a.userID);
    requireRule(user != nullptr);
    requireRule(a.revision >= 1);
    requireRule(isStoredText(a.displayName, 80));
    requireRule(isStoredText(a.platformIdentifier, 64));
    requireRule(!a.platformCredentialReference ||
            a.platformCredentialReference->kind() == V3SecretReference::Kind::platformPassword);
    requireRule(a.lifecycle == Lifecycle::active || (a.userDisabled && !a.proxyID));
    if (a.proxyID) {
      // The proxy exists under the account's user; and a proxy that is not active is bound to no
      // account (checked from the account's side, the one place that sees the binding).
      const auto* proxy = index.proxy(a.userID, *a.proxyID);
      requireRule(proxy != nullptr && proxy->lifecycle == Lifecycle::active);
    }
    // L1: a user that is not active has only revoking, unbound accounts.
    if (user->lifecycle != Lifecycle::active) requireRule(a.lifecycle == Lifecycle::revoking && !a.proxyID);
  }

  for (std::size_t i = 0; i < s.proxies.size(); ++i) {
    // The texts that lie apart from the record (the reference, a long host or name): asked for some
    // proxies before they are read.
    if (i + kAhead < s.proxies.size()) {
      const auto& next = s.proxies[i + kAhead];
      if (next.credentialReference) __builtin_prefetch(next.credentialReference->rawValue().data());
      __builtin_prefetch(next.host.data());
      __builtin_prefetch(next.displayName.data());
    }
    const auto& p = s.proxies[i];
    if (p.credentialReference) references.add(p.credentialReference->rawValue());
    const auto* user = index.user(p.userID);
    requireRule(user != nullptr);
    requireRule(p.revision >= 1);
    requireRule(isStoredText(p.displayName, 80));
    const std::string host = kit::text::toLower(kit::text::trim(p.host));
    requireRule(!host.empty() && withinLength(host, 253) && p.host == host);
    requireRule(host.find('@') == std::string::npos);
    requireRule(p.port != 0);
    requireRule(!p.credentialReference || p.credentialReference->kind() == V3SecretReference::Kind::proxyCredentials);
    // L1: a user that is not active has only revoking proxies.
    if (user->lifecycle != Lifecycle::active) requireRule(p.lifecycle == Lifecycle::revoking);
  }

  index.accounts.sort();
  requireRule(index.accounts.distinct(
      [](const V3LocalAccountRecord& x, const V3LocalAccountRecord& y) { return x.accountID == y.accountID; }));
  requireRule(references.distinct());
  requireRule(allDistinct(s.pendingSecretCleanups, [](const V3PendingSecretCleanup& c) { return keyOf(c.cleanupID); }));
  requireRule(allDistinct(s.pendingSessionRevocations, [](const V3PendingSessionRevocation& r) {
    return ValidationRevocationKey{keyOf(r.userID.rawValue(), r.accountID.rawValue()),
                                   keyOf(r.identity.sessionInstanceID.rawValue(), r.authorizationAttemptID)};
  }));

  // Revocations and clean-ups look accounts up in no order: each one's bucket and then its record are
  // asked for some entries before it is checked, as in the pass over the accounts.
  const auto accountAhead = [&index](const std::optional<AccountID>& id, bool record) {
    if (!id) return;
    const auto hash = hashOf(keyOf(id->rawValue()));
    if (record) {
      index.accounts.prefetchItem(hash, offsetof(V3LocalAccountRecord, lifecycle) + 1);
    } else {
      index.accounts.prefetch(hash);
    }
  };
  const auto& revocations = s.pendingSessionRevocations;
  for (std::size_t i = 0; i < revocations.size(); ++i) {
    if (i + 2 * kAhead < revocations.size()) accountAhead(revocations[i + 2 * kAhead].accountID, false);
    if (i + kAhead < revocations.size()) accountAhead(revocations[i + kAhead].accountID, true);
    const auto& r = revocations[i];
    requireRule(r.identity.userID == r.userID && r.identity.accountID == r.accountID);
    const auto* account = index.account(r.userID, r.accountID);
    requireRule(account != nullptr && account->lifecycle != Lifecycle::active);
  }

  const auto& cleanups = s.pendingSecretCleanups;
  for (std::size_t i = 0; i < cleanups.size(); ++i) {
    if (i + 3 * kAhead < cleanups.size()) {
      const auto& later = cleanups[i + 3 * kAhead];
      accountAhead(later.accountID, false);
      if (later.proxyID) index.proxies.prefetch(keyOf(*later.proxyID));
      if (later.secretReference) __builtin_prefetch(later.secretReference->rawValue().data());
    }
    if (i + kAhead < cleanups.size()) {
      const auto& next = cleanups[i + kAhead];
      accountAhead(next.accountID, true);
      if (next.proxyID) index.proxies.prefetchRecord(keyOf(*next.proxyID), offsetof(V3LocalProxyRecord, lifecycle) + 1);
    }
    checkCleanup(index, cleanups[i]);
  }
}

}  // namespace orv::config
