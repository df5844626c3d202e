#include "pcd/pcf/layer_stack.h"

#include <algorithm>
#include <span>
#include <utility>

namespace talvo::pcf {
namespace {

template <typename Map>
auto* lookUp(Map& map, std::string_view name) {
  const auto entry = map.find(name);
  return entry != map.end() ? &entry->second : nullptr;
}

void setAll(KeyMap& target, const KeyMap& keys) {
  for (const auto& [key, value] : keys) target.insert_or_assign(key, value);
}

}  // namespace

void LayerStack::mergeIntoStore(Configuration file, bool merge) {
  // The payload is recorded last, in room claimed first. Were an allocation to fail with only some
  // of its subdomains recorded, the next commit would cut its file down to those, or delete it.
  payloads_.reserve(payloads_.size() + 1);
  const auto known = std::ranges::find(payloads_, file.payloadCode, &Payload::code);

  // A payload that is loaded again stays with its earlier layers, because writes go to those.
  Payload payload = known != payloads_.end() ? *known : Payload{.code = file.payloadCode};
  for (auto& [name, items] : file.protectedItems) payload.protectedItems[name].merge(items);

  if (merge && !layers_.empty()) {
    for (const auto& [name, keys] : file.items) {
      payload.layerOf.try_emplace(name, mergeSubDomain(name, keys, payload.code));
    }
  } else {
    for (const auto& [name, keys] : file.items) payload.layerOf.try_emplace(name, layers_.size());
    layers_.push_back({.subDomains = std::move(file.items), .payloadCode = payload.code});
  }

  if (known != payloads_.end()) {
    *known = std::move(payload);
  } else {
    payloads_.push_back(std::move(payload));
  }
}

const std::string* LayerStack::find(std::string_view key, std::string_view subDomain) const {
  for (const Layer& layer : layers_) {
    const KeyMap* keys = lookUp(layer.subDomains, subDomain);
    if (const std::string* value = keys != nullptr ? lookUp(*keys, key) : nullptr) return value;
  }
  return nullptr;
}

void LayerStack::remove(std::string_view key, std::string_view subDomain) {
  const auto layer = firstHolding(subDomain, key);
  if (!layer) return;
  for (KeyMap* keys : copiesOf(subDomain, *layer)) keys->erase(std::string(key));
  markChanged(subDomain, *layer);
}

void LayerStack::set(const std::string& value, const std::string& key,
                     const std::string& subDomain) {
  const std::size_t layer = mergeSubDomain(subDomain, {{key, value}}, std::nullopt);
  markChanged(subDomain, layer);
}

void LayerStack::removeAll(std::string_view subDomain) {
  const auto layer = firstHolding(subDomain);
  if (!layer) return;
  for (KeyMap* keys : copiesOf(subDomain, *layer)) keys->clear();
  markChanged(subDomain, *layer);
}

std::vector<std::string> LayerStack::keys(std::string_view subDomain) const {
  std::vector<std::string> names;
  if (const auto layer = firstHolding(subDomain)) {
    for (const auto& [key, value] : *lookUp(layers_[*layer].subDomains, subDomain)) {
      names.push_back(key);
    }
  }
  return names;
}

std::vector<std::string> LayerStack::subDomains() const {
  std::vector<std::string> names;
  for (const Layer& layer : layers_) {
    for (const auto& [name, keys] : layer.subDomains) names.push_back(name);
  }
  return names;
}

std::vector<LayerStack::File> LayerStack::files() const {
  std::vector<File> files;
  for (const Payload& payload : payloads_) {
    Configuration content = fileOf(payload);
    const bool hasNoKey = content.items[payload.code].empty();
    // A payload of protected items alone looks emptied, though nobody has emptied it.
    const bool onlyLooksEmptied =
        hasNoKey && !payload.ownSubDomainChanged && !content.protectedItems.empty();
    if (onlyLooksEmptied && !payload.changed) continue;
    files.push_back({.content = std::move(content), .emptied = hasNoKey && !onlyLooksEmptied});
  }
  return files;
}

std::optional<std::size_t> LayerStack::firstHolding(std::string_view subDomain) const {
  for (std::size_t layer = 0; layer < layers_.size(); ++layer) {
    if (layers_[layer].subDomains.contains(subDomain)) return layer;
  }
  return std::nullopt;
}

std::optional<std::size_t> LayerStack::firstHolding(std::string_view subDomain,
                                                    std::string_view key) const {
  for (std::size_t layer = 0; layer < layers_.size(); ++layer) {
    const KeyMap* keys = lookUp(layers_[layer].subDomains, subDomain);
    if (keys != nullptr && keys->contains(key)) return layer;
  }
  return std::nullopt;
}

std::size_t LayerStack::mergeSubDomain(const std::string& name, const KeyMap& keys,
                                       const std::optional<std::string>& payloadCode) {
  if (const auto layer = firstHolding(name)) {
    setAll(layers_[*layer].subDomains[name], keys);
    return *layer;
  }
  layers_.push_back({.subDomains = {{name, keys}}, .payloadCode = payloadCode});
  return layers_.size() - 1;
}

std::vector<KeyMap*> LayerStack::copiesOf(std::string_view subDomain, std::size_t layer) {
  std::vector<KeyMap*> copies;
  for (Layer& other : std::span(layers_).subspan(layer)) {
    KeyMap* keys = lookUp(other.subDomains, subDomain);
    if (keys != nullptr && other.payloadCode == layers_[layer].payloadCode) copies.push_back(keys);
  }
  return copies;
}

void LayerStack::markChanged(std::string_view subDomain, std::size_t layer) {
  for (Payload& payload : payloads_) {
    const std::size_t* own = lookUp(payload.layerOf, subDomain);
    if (own == nullptr || *own != layer) continue;
    payload.changed = true;
    if (subDomain == payload.code) payload.ownSubDomainChanged = true;
  }
}

Configuration LayerStack::fileOf(const Payload& payload) const {
  Configuration file{
      .payloadCode = payload.code, .items = {}, .protectedItems = payload.protectedItems};
  for (const auto& [name, layer] : payload.layerOf) {
    KeyMap& keys = file.items[name] = layers_[layer].subDomains.at(name);
    // A layer that `set` made before this file was loaded goes on receiving the writes.
    const Layer& first = layers_[firstHolding(name).value_or(layer)];
    if (!first.payloadCode) setAll(keys, first.subDomains.at(name));
  }
  return file;
}

}  // namespace talvo::pcf
