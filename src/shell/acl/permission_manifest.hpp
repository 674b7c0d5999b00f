// The record form of permission manifests: the declared commands and permissions of the
// application, of the shell's core modules and of each plugin.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/base/json.hpp"

namespace shell::acl {

// A scope value: null, boolean, whole or floating-point number, text, list or map.
using AclValue = JsonValue;

struct PermissionCommands {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

// Absent lists differ from empty ones: a permission may carry no scope at all.
struct PermissionScope {
    std::optional<std::vector<AclValue>> allow;
    std::optional<std::vector<AclValue>> deny;
};

struct PermissionEntry {
    std::string identifier;
    std::optional<std::string> description;
    PermissionCommands commands;
    PermissionScope scope;
    std::optional<std::vector<std::uint8_t>> platforms;
    std::optional<std::uint64_t> version;
};

struct PermissionGroup {
    std::string identifier;
    std::string description;
    // Member permission identifiers in their declared order.
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    std::optional<PermissionGroup> default_set;
    // Keyed by each entry's identifier.
    std::map<std::string, PermissionEntry> permissions;
    std::map<std::string, PermissionGroup> sets;
    std::optional<JsonValue> scope_schema;
};

// Manifest key -> manifest. std::map over std::string orders keys byte by byte (as unsigned
// bytes), a prefix before its extensions.
using ManifestSet = std::map<std::string, PermissionManifest>;

}  // namespace shell::acl
