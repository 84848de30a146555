#ifndef VARNO_MESSAGE_ADDRESSLINES_H_
#define VARNO_MESSAGE_ADDRESSLINES_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/LinkChunk.h"
#include "run/RunContext.h"

// SEEN-BY and ^APATH lines, appended to `out`. Lines hold at most 70
// characters before their line end and each begins with a full net/node; a
// net is repeated only when it changes. Nothing is written for an empty list.

inline constexpr std::size_t kAddressLineMax = 70;

// What a form of the lines puts before and after each line: the packed form
// of a packet writes "SEEN-BY:" and "\x01PATH:" and ends lines in CR, the
// message base writes byte 01 before both and ends lines in CR LF.
struct AddressLineForm {
  std::string_view prefix;
  std::string_view lineEnd;
};

// Folds net/node pairs into lines of one form, in the order they are added.
class AddressLineFolder {
 public:
  AddressLineFolder(const AddressLineForm& form, std::vector<std::uint8_t>& out);
  void Add(std::int16_t net, std::int16_t node);
  // Ends the last line; writes nothing when no pair was added.
  void Finish();

 private:
  void Start();
  void Flush();

  AddressLineForm form_;
  std::vector<std::uint8_t>& out_;
  char line_[kAddressLineMax + 16];
  std::size_t length_ = 0;
  std::int16_t lastNet_ = 0;
  bool hasEntry_ = false;
};

// The entries of `chain` in chain order, folded into lines of `form`.
// `pick(entry, net, node)` returns false to leave an entry out, else sets
// the net and node that the line shows of it.
template <typename Pick>
void FoldAddressLines(const LinkChain& chain, const AddressLineForm& form, Pick pick, std::vector<std::uint8_t>& out) {
  AddressLineFolder line(form, out);
  ForEachLink(chain, [&](const LinkEntry& e) {
    std::int16_t net = 0, node = 0;
    if (pick(e, net, node)) line.Add(net, node);
    return true;
  });
  line.Finish();
}

// SEEN-BY for a copy to a link at destZone:destNet, from our address in
// originZone. `seenBy` is sorted; `added` (sorted too) is merged in without
// repeats. A link that is one of our points, addressed by our point net,
// sees the entries of that point net as pointnet/point. Otherwise the
// entries of the link's zone without a point are written, and a link in
// another zone also gets our first own address, in its place by net.
void WriteSeenByLines(const RunSettings& settings, const LinkChain& seenBy, std::span<const LinkEntry> added,
                      std::int16_t originZone, std::int16_t destZone, std::int16_t destNet,
                      std::vector<std::uint8_t>& out);
inline void WriteSeenByLines(const RunContext& ctx, const LinkChain& seenBy, std::span<const LinkEntry> added,
                             std::int16_t originZone, std::int16_t destZone, std::int16_t destNet,
                             std::vector<std::uint8_t>& out) {
  WriteSeenByLines(ctx.settings, seenBy, added, originZone, destZone, destNet, out);
}

// ^APATH for a copy to a link at destNet: the entries in order, then
// `appended` if given. Points are written only to our own points (as point
// net / point) and left out otherwise.
void WritePathLines(const RunSettings& settings, const LinkChain& path, const LinkEntry* appended,
                    std::int16_t destNet, std::vector<std::uint8_t>& out);
inline void WritePathLines(const RunContext& ctx, const LinkChain& path, const LinkEntry* appended,
                           std::int16_t destNet, std::vector<std::uint8_t>& out) {
  WritePathLines(ctx.settings, path, appended, destNet, out);
}

#endif  // VARNO_MESSAGE_ADDRESSLINES_H_
