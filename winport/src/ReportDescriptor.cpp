/*
 * Parses a HID report descriptor item by item into a ReportLayout: it tracks the global state
 * (with its push/pop stack), the local usage list and the stack of open collections. Each Input,
 * Output or Feature main item adds its bits to a per-type, per-report-ID total and records button
 * or value capabilities with consecutive data indices. Local state is reset after every main item.
 * Once the stream is consumed, open collections or a stream with no collection are errors, and
 * only otherwise are the byte lengths computed. parseReportDescriptor leaves a default layout
 * whenever any error occurs.
 */
#include "ReportDescriptor.h"

#include <algorithm>
#include <map>

namespace winport::hid
{
namespace
{
// The deepest Push nesting accepted before a further Push is refused with globalStack.
constexpr size_t maxGlobalDepth = 16;
constexpr uint64_t maxReportBits = 8ull * 0xFFFE; // the byte length plus the ID byte fits a USHORT

// The global item state, saved and restored as a whole by Push and Pop.
struct Globals
{
    // Only the low 16 bits of a Usage Page item are kept.
    uint32_t usagePage = 0;
    int32_t logicalMin = 0, logicalMax = 0, physicalMin = 0, physicalMax = 0;
    uint32_t unitExponent = 0, unit = 0;
    uint32_t reportSize = 0, reportCount = 0;
    // Zero means no Report ID item has been seen; a Report ID item of 0 or above 255 is refused.
    uint32_t reportId = 0;
};

// One Usage, or one Usage Minimum..Maximum pair, of the local state.
struct UsageGroup
{
    uint32_t min = 0, max = 0; // a usage of 4 bytes carries its page in the high word
    // Whether the usage (or range minimum) was given in 4 bytes, so its high word is its own page.
    bool extendedMin = false;
    // False for single usages, including a lone Usage Maximum or a minimum left without a maximum.
    bool isRange = false;
};

// Local item state, cleared after every main item.
struct Locals
{
    std::vector<UsageGroup> usages;
    // Set by Usage Minimum until a Usage Maximum or the next main item consumes it.
    bool pendingMin = false;
    uint32_t usageMin = 0;
    bool extendedMin = false;
};

// An open collection: its link index and the page and usage of its first usage.
struct Collection
{
    USHORT index;
    USAGE usagePage, usage;
};

class Parser
{
public:
    explicit Parser (ReportLayout& out) : layout (out) {}

    // Walks the short and long items until the end or the first error; the error, once set, stops
    // the loop.
    ParseError run (const uint8_t* data, size_t size)
    {
        if (size == 0)
            return ParseError::empty;
        size_t at = 0;
        while (at < size && error == ParseError::none)
        {
            const uint8_t prefix = data[at++];
            // The byte after 0xFE is the data length, so 2 + that length bytes must remain: with
            // size 10, at 7 and a length byte of 2, 10 - 7 - 2 = 1 < 2 and the item is truncated.
            if (prefix == 0xFE) // long item: size byte, tag byte, data; carries nothing we use
            {
                if (at + 2 > size || size - at - 2 < data[at])
                    return ParseError::truncated;
                at += 2u + data[at];
                continue;
            }
            // The size code 3 means 4 data bytes; codes 0, 1 and 2 mean that many bytes.
            const size_t length = (prefix & 3) == 3 ? 4 : (prefix & 3);
            if (size - at < length)
                return ParseError::truncated;
            // Data is little-endian: bytes 0x34 0x12 give 0x1234.
            uint32_t value = 0;
            for (size_t i = 0; i < length; ++i)
                value |= static_cast<uint32_t> (data[at + i]) << (8 * i);
            at += length;
            // Prefix 0x75 splits into tag 7, type 1 (global) and size code 1.
            item (prefix >> 4, (prefix >> 2) & 3, value, length);
        }
        if (error == ParseError::none && ! open.empty())
            error = ParseError::collectionNesting;
        if (error == ParseError::none && layout.linkCollections == 0)
            error = ParseError::outsideCollection;
        if (error == ParseError::none)
            finishLengths();
        return error;
    }

private:
    // Widens a 1- or 2-byte value by its top bit: with length 1, sign is 0x80, so 0xFF gives (0x7F
    // - 0x80) = -1 and 0x7F stays 127.
    static int32_t signExtend (uint32_t value, size_t length)
    {
        if (length == 0 || length == 4)
            return static_cast<int32_t> (value);
        const uint32_t sign = 1u << (8 * length - 1);
        return static_cast<int32_t> ((value ^ sign) - sign);
    }

    // Type 3 (reserved) is ignored.
    void item (unsigned tag, unsigned type, uint32_t value, size_t length)
    {
        if (type == 0)
            mainItem (tag, value);
        else if (type == 1)
            globalItem (tag, value, length);
        else if (type == 2)
            localItem (tag, value, length);
    }

    void globalItem (unsigned tag, uint32_t value, size_t length)
    {
        switch (tag)
        {
            case 0: globals.usagePage = value & 0xFFFF; break;
            case 1: globals.logicalMin = signExtend (value, length); break;
            case 2: globals.logicalMax = signExtend (value, length); break;
            case 3: globals.physicalMin = signExtend (value, length); break;
            case 4: globals.physicalMax = signExtend (value, length); break;
            case 5: globals.unitExponent = value; break;
            case 6: globals.unit = value; break;
            case 7: globals.reportSize = value; break;
            case 8:
                if (value == 0 || value > 255)
                    error = ParseError::badValue;
                globals.reportId = value;
                break;
            case 9: globals.reportCount = value; break;
            case 10:
                if (stack.size() >= maxGlobalDepth)
                    error = ParseError::globalStack;
                else
                    stack.push_back (globals);
                break;
            // Pop restores every global field, including the report ID and sizes, from the last
            // Push.
            case 11:
                if (stack.empty())
                    error = ParseError::globalStack;
                else
                {
                    globals = stack.back();
                    stack.pop_back();
                }
                break;
            default: break;
        }
    }

    // Tag 0 is Usage, 1 Usage Minimum and 2 Usage Maximum; only the low 16 bits of minimum and
    // maximum are compared for order.
    void localItem (unsigned tag, uint32_t value, size_t length)
    {
        const bool extended = length == 4;
        if (tag == 0)
            locals.usages.push_back ({ value, value, extended, false });
        else if (tag == 1)
        {
            locals.pendingMin = true;
            locals.usageMin = value;
            locals.extendedMin = extended;
        }
        else if (tag == 2)
        {
            if (! locals.pendingMin)
                locals.usages.push_back ({ value, value, extended, false });
            else if ((value & 0xFFFF) < (locals.usageMin & 0xFFFF))
                error = ParseError::badValue;
            else
                locals.usages.push_back ({ locals.usageMin, value, locals.extendedMin, true });
            locals.pendingMin = false;
        }
    }

    // The page and id of a usage: its own page when it was given in 4 bytes.
    USAGE pageOf (const UsageGroup& group) const
    {
        return static_cast<USAGE> (group.extendedMin ? group.min >> 16 : globals.usagePage);
    }

    // A pending minimum is added before the item is handled, so it counts for this main item.
    void mainItem (unsigned tag, uint32_t flags)
    {
        if (locals.pendingMin) // a minimum without maximum counts as one usage
            locals.usages.push_back ({ locals.usageMin, locals.usageMin, locals.extendedMin, false });
        switch (tag)
        {
            case 0x8: dataItem (HidP_Input, flags); break;
            case 0x9: dataItem (HidP_Output, flags); break;
            case 0xB: dataItem (HidP_Feature, flags); break;
            case 0xA: beginCollection(); break;
            case 0xC:
                if (open.empty())
                    error = ParseError::collectionNesting;
                else
                    open.pop_back();
                break;
            default: break;
        }
        // Local state never outlives one main item, whatever the item's tag.
        locals = Locals();
    }

    // The first collection's usage becomes the layout's top-level usage; collections are numbered
    // in the order they begin, and the counter stops at 0xFFFF with tooLong.
    void beginCollection()
    {
        if (layout.linkCollections == 0xFFFF)
        {
            error = ParseError::tooLong;
            return;
        }
        // A collection with no usage gets page globals.usagePage and usage 0 through a default
        // group.
        const UsageGroup first = locals.usages.empty() ? UsageGroup() : locals.usages.front();
        const Collection collection { layout.linkCollections++, pageOf (first), static_cast<USAGE> (first.min & 0xFFFF) };
        if (collection.index == 0)
        {
            layout.usagePage = collection.usagePage;
            layout.usage = collection.usage;
        }
        open.push_back (collection);
    }

    // Bits are counted for every data item, padding included, so report lengths cover constant
    // fields too.
    void dataItem (HIDP_REPORT_TYPE type, uint32_t flags)
    {
        if (open.empty())
        {
            error = ParseError::outsideCollection;
            return;
        }
        (globals.reportId == 0 ? seenWithoutId : seenWithId) = true;
        if (seenWithId && seenWithoutId)
        {
            error = ParseError::mixedReportIds;
            return;
        }
        const uint64_t bits = static_cast<uint64_t> (globals.reportSize) * globals.reportCount;
        // Totals are kept per report type and per report ID, so two IDs of 20 bits each make two
        // 20-bit reports, not one of 40.
        uint64_t& total = reportBits[type][globals.reportId];
        total += bits;
        if (total > maxReportBits || globals.reportCount > 0xFFFF)
        {
            error = ParseError::tooLong;
            return;
        }

        // Flag bit 0 marks a constant field and bit 1 a variable one.
        const bool constant = (flags & 0x01) != 0;
        const bool variable = (flags & 0x02) != 0;
        if (constant || bits == 0)
            return; // padding, or a field of no bits that carries nothing
        // A data item with no usage gets one default usage group, so it still yields a capability.
        if (locals.usages.empty())
            locals.usages.push_back ({});
        // Arrays and 1-bit variable fields are counted as buttons; wider variable fields become
        // value capabilities.
        if (! variable || globals.reportSize == 1)
            addButtons (type);
        else
            addValues (type, flags);
    }

    // Hands out the next count data indices of this report type: with first at 0xFFF0 and count
    // 0x20, 0x10010 exceeds 0xFFFF and gives tooLong.
    bool takeDataIndices (HIDP_REPORT_TYPE type, uint32_t count, USHORT& first)
    {
        first = layout.dataIndices[type];
        if (first + static_cast<uint64_t> (count) > 0xFFFF)
        {
            error = ParseError::tooLong;
            return false;
        }
        layout.dataIndices[type] = static_cast<USHORT> (first + count);
        return true;
    }

    // One button capability per usage group; a range of 1..8 takes 8 data indices.
    void addButtons (HIDP_REPORT_TYPE type)
    {
        for (const auto& group : locals.usages)
        {
            USHORT first;
            if (layout.buttonCaps[type] == 0xFFFF || ! takeDataIndices (type, (group.max & 0xFFFF) - (group.min & 0xFFFF) + 1, first))
            {
                error = ParseError::tooLong;
                return;
            }
            ++layout.buttonCaps[type];
        }
    }

    // Each usage takes one field; the last usage takes the fields that remain.
    void addValues (HIDP_REPORT_TYPE type, uint32_t flags)
    {
        // With reportCount 3 and usages X and Y, X takes 1 field and Y, being last, takes 2; a
        // lone range 0x30..0x32 with reportCount 5 takes all 5.
        uint32_t remaining = globals.reportCount;
        for (size_t i = 0; i < locals.usages.size() && remaining > 0; ++i)
        {
            const UsageGroup& group = locals.usages[i];
            const bool last = i + 1 == locals.usages.size();
            const uint32_t span = (group.max & 0xFFFF) - (group.min & 0xFFFF) + 1;
            const uint32_t count = last ? remaining : std::min (remaining, group.isRange ? span : 1u);
            remaining -= count;
            addValueCap (type, flags, group, count, span);
        }
    }

    // Data indices follow the usage span, not the field count: range 0x30..0x32 with firstIndex 4
    // gives DataIndexMin 4 and DataIndexMax 6.
    void addValueCap (HIDP_REPORT_TYPE type, uint32_t flags, const UsageGroup& group, uint32_t count, uint32_t span)
    {
        HIDP_VALUE_CAPS cap {};
        USHORT firstIndex;
        if (layout.valueCaps[type].size() >= 0xFFFF || ! takeDataIndices (type, span, firstIndex))
        {
            error = ParseError::tooLong;
            return;
        }
        // Capabilities link to the innermost open collection.
        const Collection& collection = open.back();
        cap.UsagePage = pageOf (group);
        cap.ReportID = static_cast<UCHAR> (globals.reportId);
        // The low 9 bits of the main item's flags; IsAbsolute and HasNull are read from flag bits
        // 2 and 6.
        cap.BitField = static_cast<USHORT> (flags & 0x1FF);
        cap.LinkCollection = collection.index;
        cap.LinkUsage = collection.usage;
        cap.LinkUsagePage = collection.usagePage;
        cap.IsRange = group.isRange;
        cap.IsAbsolute = (flags & 0x04) == 0;
        cap.HasNull = (flags & 0x40) != 0;
        cap.BitSize = static_cast<USHORT> (std::min<uint32_t> (globals.reportSize, 0xFFFF));
        cap.ReportCount = static_cast<USHORT> (count);
        cap.UnitsExp = globals.unitExponent;
        cap.Units = globals.unit;
        cap.LogicalMin = globals.logicalMin;
        cap.LogicalMax = globals.logicalMax;
        cap.PhysicalMin = globals.physicalMin;
        cap.PhysicalMax = globals.physicalMax;
        cap.Range.UsageMin = static_cast<USAGE> (group.min & 0xFFFF);
        cap.Range.UsageMax = static_cast<USAGE> (group.max & 0xFFFF);
        cap.Range.DataIndexMin = firstIndex;
        cap.Range.DataIndexMax = static_cast<USHORT> (firstIndex + span - 1);
        layout.valueCaps[type].push_back (cap);
    }

    // Each report type's length is its longest report, rounded up to bytes, plus one report ID
    // byte: 20 bits give 3 + 1 = 4.
    void finishLengths()
    {
        for (int type = 0; type < 3; ++type)
            for (const auto& [id, bits] : reportBits[type])
                if (bits > 0)
                    layout.byteLength[type] = std::max<USHORT> (layout.byteLength[type], static_cast<USHORT> ((bits + 7) / 8 + 1));
    }

    ReportLayout& layout;
    ParseError error = ParseError::none;
    Globals globals;
    // The Push stack, bounded by maxGlobalDepth.
    std::vector<Globals> stack;
    Locals locals;
    // Collections opened and not yet ended; End Collection pops the innermost.
    std::vector<Collection> open;
    // Bit totals indexed by report type, then report ID.
    std::map<uint32_t, uint64_t> reportBits[3];
    bool seenWithId = false;
    bool seenWithoutId = false;
};
} // namespace

// The layout is reset before parsing so totals start at zero, and again on error so that a failed
// parse leaves only defaults.
ParseError parseReportDescriptor (const uint8_t* data, size_t size, ReportLayout& layout)
{
    layout = ReportLayout();
    Parser parser (layout);
    const ParseError error = parser.run (data, size);
    if (error != ParseError::none)
        layout = ReportLayout();
    return error;
}
} // namespace winport::hid
