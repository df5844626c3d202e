#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pcd/pcf/items.h"

namespace talvo::pcf {

// The values of a session: a list of layers, each a map of subdomains, that is searched from the
// first to the last. It also knows which payload's file each subdomain is written back to. Nothing
// here touches the disk.
class LayerStack {
 public:
  // Appends a file as one layer. With `merge`, and once there is a layer, each subdomain instead
  // goes into the first layer that holds it, or becomes a layer of its own.
  void mergeIntoStore(Configuration file, bool merge);

  bool holds(std::string_view subDomain) const { return firstHolding(subDomain).has_value(); }

  // From the first layer that holds both the subdomain and the key. Null when none does.
  const std::string* find(std::string_view key, std::string_view subDomain) const;
  void remove(std::string_view key, std::string_view subDomain);

  // These three work on the first layer that holds the subdomain. Where there is none, `set`
  // appends one that belongs to no file.
  void set(const std::string& value, const std::string& key, const std::string& subDomain);
  void removeAll(std::string_view subDomain);
  std::vector<std::string> keys(std::string_view subDomain) const;

  // Layer after layer, so a name is listed once for each layer that holds it.
  std::vector<std::string> subDomains() const;

  struct File {
    Configuration content;
    bool emptied;  // The payload's own subdomain has no key left, so its file is to go.
  };

  // What a commit makes of the payloads' files: one entry for each payload, however often it was
  // loaded, in the order of loading.
  std::vector<File> files() const;

 private:
  struct Layer {
    SubDomainMap subDomains;
    // Of the file that brought it. None for a layer that `set` made.
    std::optional<std::string> payloadCode;
  };

  struct Payload {
    std::string code;
    ByName<std::size_t> layerOf{};  // Where each subdomain of its file lies.
    ProtectedSubDomainMap protectedItems{};
    bool changed = false;
    bool ownSubDomainChanged = false;
  };

  std::optional<std::size_t> firstHolding(std::string_view subDomain) const;
  std::optional<std::size_t> firstHolding(std::string_view subDomain, std::string_view key) const;

  // Answers the layer that received the keys.
  std::size_t mergeSubDomain(const std::string& name, const KeyMap& keys,
                             const std::optional<std::string>& payloadCode);

  // The subdomain in that layer and in the layers that further loads of the same payload made.
  std::vector<KeyMap*> copiesOf(std::string_view subDomain, std::size_t layer);

  void markChanged(std::string_view subDomain, std::size_t layer);
  Configuration fileOf(const Payload& payload) const;

  std::vector<Layer> layers_;
  std::vector<Payload> payloads_;
};

}  // namespace talvo::pcf
