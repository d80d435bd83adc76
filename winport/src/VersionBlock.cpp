/*
 * Walks a VS_VERSION_INFO tree held as raw little-endian bytes, using offsets from the resource's
 * start rather than pointers so that every read is checked against a known limit. parseNode reads
 * one node's header, finds its key's terminating NUL, and clamps the value and child spans to the
 * node's own end. findChild steps through a parent's children one 4-aligned node at a time, and
 * findVersionValue follows a path with one findChild per key. Any malformed node met along the way
 * ends the search with false.
 */
#include "VersionBlock.h"

#include <algorithm>
#include <cctype>

namespace winport
{
namespace
{
// All offsets are from the resource's start: end is one past the node's last byte, key is where
// the UTF-16 key starts, children is where a first child would start.
struct Node
{
    size_t end;
    size_t key;
    size_t keyUnits;
    VersionValue value;
    size_t children;
};

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t align4 (size_t offset)
{
    return (offset + 3) & ~size_t (3);
}

// One little-endian 16-bit unit; the caller must already know that offset + 1 lies inside the
// resource.
unsigned unitAt (const uint8_t* resource, size_t offset)
{
    return resource[offset] | (unsigned (resource[offset + 1]) << 8);
}

// The node at offset, which must end by limit.
bool parseNode (const uint8_t* resource, size_t offset, size_t limit, Node& node)
{
    // Written as a subtraction so that offset + 6 cannot overflow; the six bytes are the three
    // header units.
    if (offset > limit || limit - offset < 6)
        return false;
    const size_t length = unitAt (resource, offset);
    const size_t valueLength = unitAt (resource, offset + 2);
    const unsigned type = unitAt (resource, offset + 4);
    if (length < 6 || length > limit - offset)
        return false;
    node.end = offset + length;

    node.key = offset + 6;
    size_t at = node.key;
    // The key ends at its NUL unit; a key with no NUL before the node's end makes the whole node
    // malformed.
    while (at + 2 <= node.end && unitAt (resource, at) != 0)
        at += 2;
    if (at + 2 > node.end)
        return false;
    node.keyUnits = (at - node.key) / 2;

    // Example: a node at 0 whose key has 15 units spans 6..36, its NUL sits at 36, and the value
    // starts at align4 (38) = 40.
    const size_t valueStart = std::min (align4 (at + 2), node.end);
    // wValueLength counts UTF-16 units for text and bytes otherwise, so a text length of 5 means
    // 10 bytes.
    const size_t valueBytes = type == 1 ? valueLength * 2 : valueLength;
    node.value = { valueStart, std::min (valueBytes, node.end - valueStart), type == 1 };
    node.children = std::min (align4 (valueStart + node.value.bytes), node.end);
    return true;
}

bool keyEquals (const uint8_t* resource, const Node& node, const char* name, size_t nameLength)
{
    if (node.keyUnits != nameLength)
        return false;
    for (size_t i = 0; i < nameLength; ++i)
    {
        const unsigned unit = unitAt (resource, node.key + 2 * i);
        // Only ASCII units can match, which keeps every value given to tolower inside its valid
        // range.
        if (unit >= 0x80 || std::tolower (int (unit)) != std::tolower ((unsigned char) name[i]))
            return false;
    }
    return true;
}

bool findChild (const uint8_t* resource, const Node& parent, const char* name, size_t nameLength, Node& child)
{
    // Each sibling starts at the 4-aligned offset after the previous one's end; the scan stops at
    // the parent's end.
    for (size_t offset = parent.children; offset < parent.end; offset = align4 (child.end))
    {
        // A bad sibling stops the scan rather than being skipped, because the next sibling's
        // position depends on this one's length.
        if (! parseNode (resource, offset, parent.end, child))
            return false;
        if (keyEquals (resource, child, name, nameLength))
            return true;
    }
    return false;
}
} // namespace

size_t versionRootLength (const uint8_t* resource, size_t size)
{
    Node root;
    return parseNode (resource, 0, size, root) ? root.end : 0;
}

bool findVersionValue (const uint8_t* resource, size_t size, const char* path, VersionValue& value)
{
    Node node;
    if (! parseNode (resource, 0, size, node))
        return false;

    while (*path != '\0')
    {
        // Leading and repeated separators are skipped, so "\\A\\\\B" finds the same node as
        // "A\\B".
        while (*path == '\\')
            ++path;
        size_t nameLength = 0;
        while (path[nameLength] != '\0' && path[nameLength] != '\\')
            ++nameLength;
        // Reached only when separators ran to the end of the path, so a trailing separator names
        // the node already found.
        if (nameLength == 0)
            break;

        Node child;
        if (! findChild (resource, node, path, nameLength, child))
            return false;
        node = child;
        path += nameLength;
    }
    value = node.value;
    return true;
}
} // namespace winport
