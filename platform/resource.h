// Embedded resources: files linked into the program at build time (images,
// fonts, translation texts), named by "RESOURCE:" paths.
//
// The build (cmake/zx_resources.cmake) places one table row per file in the
// linker section "zx_resources"; this module only reads that table. Names are
// stored in upper case and looked up without regard to case. The bytes live
// for the whole run and are never written. No state; any thread.
#pragma once

#include <cstddef>
#include <string>

// True when path begins with the exact, case-sensitive prefix "RESOURCE:";
// name (optional) receives the rest of the path.
bool is_resource_path(const std::string& path, std::string* name = nullptr);

// Finds a resource by "RESOURCE:" path. False (data null, size 0) when the
// path is not a resource path or no resource has that name.
bool resource_find(const std::string& path, const char** data, size_t* size);

// Number of embedded resources (diagnostics and tests).
size_t resource_count();
