// The permission manifests built into the program: the declared commands and permissions of the
// application, of the shell's core modules and of each plugin.
#pragma once
#include "shell/acl/permission_manifest.hpp"

// All 17 manifests. Nothing reads them for access decisions; the command-access list does that.
shell::acl::ManifestSet build_permission_manifests();
