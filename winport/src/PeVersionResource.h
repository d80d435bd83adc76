// The version resource (RT_VERSION) of a PE file, found through its headers and resource
// directory with every offset checked against the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace winport
{
// The resource's bytes from an image held in memory; false when the image is malformed
// or has no version resource.
bool findVersionResource (const std::vector<uint8_t>& image, std::vector<uint8_t>& resource);

// The same for a file on the host; false when it cannot be read.
bool readVersionResource (const std::string& hostPath, std::vector<uint8_t>& resource);
} // namespace winport
