// The built-in application context, built once per process on the context thread.
#pragma once
#include <memory>

#include "shell/app/app_context.hpp"

// An asset table with no files, hashes or pages.
std::unique_ptr<shell::AssetProvider> make_empty_asset_table();

// The built-in configuration of this build.
shell::Result<shell::BuiltInConfig> built_in_config();

// Assembles the whole record; fails only when a built-in literal does not parse or a pattern of the
// command-access list does not compile.
shell::Result<shell::AppContext> build_app_context(std::unique_ptr<shell::AssetProvider> assets);

// The identifier: the service domain's labels in reverse order, then ".chat".
std::string app_identifier(std::string_view service_domain);
