// The tree of a VS_VERSION_INFO resource: nodes of wLength, wValueLength, wType, a
// UTF-16 key, a value and child nodes, each 32-bit aligned within the resource.
#pragma once

#include <cstddef>
#include <cstdint>

namespace winport
{
struct VersionValue
{
    size_t offset;  // from the resource's start
    size_t bytes;
    bool text;      // UTF-16 text (wType 1)
};

// Length of the root node when the resource holds a well-formed one, else 0.
size_t versionRootLength (const uint8_t* resource, size_t size);

// The value of the node that path names ('\\'-separated keys, any letter case; empty for
// the root). False when a node on the way is missing or malformed.
bool findVersionValue (const uint8_t* resource, size_t size, const char* path, VersionValue& value);
} // namespace winport
