#ifndef VARNO_MESSAGE_SEENBYPATH_H_
#define VARNO_MESSAGE_SEENBYPATH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/LinkChunk.h"
#include "run/MessageRecord.h"
#include "run/RunContext.h"

// SEEN-BY and PATH lists of echomail as address chains.
//
// The SEEN-BY chain is kept sorted by zone, net, node and point across chunk
// boundaries, without two equal addresses; the PATH chain keeps arrival order.

// Inserts `entry` into the sorted chain unless an equal address is there
// (point net and flags are not compared). When it was inserted and `targets`
// is given, the entry is also appended to `targets`. Returns true if it was
// inserted. An empty chain gets its first chunk. New chunks come from
// `spares` when given.
bool InsertSorted(const LinkEntry& entry, LinkChain& seenBy, LinkChain* targets = nullptr,
                  LinkChain* spares = nullptr);

// Which list a run of address lines feeds.
enum class AddressList { SeenBy, Path };

// Reads the address lines that start at `start` (0-based) in `text`, the
// first of which is the line found by its keyword: tokens "net/node" set the
// net, bare "node" tokens use it, each address gets `zone`, point 0 and goes
// through the point-net map. The run goes on over following lines that begin
// with `keyword` (after line ends and ^A bytes) and stops at any other line
// or at the end of the text. SEEN-BY addresses are inserted sorted, PATH
// addresses appended. New chunks come from `spares` when given.
void ReadAddressLines(const RunContext& ctx, std::string_view text, std::size_t start,
                      std::string_view keyword, AddressList list, LinkChain& chain, std::int16_t zone,
                      LinkChain* spares = nullptr);

// The longest origin line kept as a tail, before its CR: a longer one is
// cut so that the tail with its CR fits its 255 bytes.
inline constexpr std::size_t kOriginLineMax = 254;

// Splits the origin line off the message's text into its tail (ending in one
// CR) and, unless the message comes from the base, reads its SEEN-BY and
// PATH lines into the chains; the text keeps what stands before the origin
// line. Without origin line the text is cut before its first SEEN-BY line
// (a PATH line without SEEN-BY stays in the text). Does nothing to a message
// whose tail is already set. Both chains have a chunk afterwards.
void SplitTail(const RunContext& ctx, MessageRecord& message, bool fromBase);

#endif  // VARNO_MESSAGE_SEENBYPATH_H_
