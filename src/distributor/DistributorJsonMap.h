#pragma once

// JSON objects as maps from text keys, nested to any depth: written in the map's key order, read
// strictly (every member decoded as the mapped type, errors named by their key path).

#include <map>
#include <string>
#include <type_traits>

#include "kit/Json.h"

namespace orv::distributor::jsonmap {

template <class T>
struct IsTextMap : std::false_type {};
template <class T>
struct IsTextMap<std::map<std::string, T>> : std::true_type {};

template <class T>
kit::json::Value encode(const T& value) {
  if constexpr (IsTextMap<T>::value) {
    kit::json::Value object = kit::json::Value::object();
    for (const auto& [key, member] : value) object.set(key, jsonmap::encode(member));
    return object;
  } else {
    return kit::json::encode(value);
  }
}

template <class T>
T decode(const kit::json::Value& value) {
  if constexpr (IsTextMap<T>::value) {
    T map;
    for (const auto& [key, member] : value.asObject()) {
      try {
        map.emplace(key, jsonmap::decode<typename T::mapped_type>(member));
      } catch (const kit::json::Error& e) {
        throw e.inKey(key);
      }
    }
    return map;
  } else {
    return kit::json::decode<T>(value);
  }
}

// The required member `key` of an object, decoded as T.
template <class T>
T required(const kit::json::ObjectReader& reader, std::string_view key) {
  const kit::json::Value member = reader.required<kit::json::Value>(key);
  try {
    return jsonmap::decode<T>(member);
  } catch (const kit::json::Error& e) {
    throw e.inKey(key);
  }
}

}  // namespace orv::distributor::jsonmap
