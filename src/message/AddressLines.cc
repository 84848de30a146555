#include "message/AddressLines.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "message/OwnAddress.h"

namespace {

constexpr AddressLineForm kPackedSeenBy{"SEEN-BY:", "\r"};
constexpr AddressLineForm kPackedPath{"\x01PATH:", "\r"};

// `at` has room for any 16-bit number.
std::size_t PutNumber(char* at, std::int16_t value) {
  return static_cast<std::size_t>(std::to_chars(at, at + 6, value).ptr - at);
}

// Walks the sorted chain and the sorted extra entries as one sorted list
// without repeats.
template <typename F>
void ForEachMerged(const LinkChain& chain, std::span<const LinkEntry> added, F f) {
  std::size_t next = 0;
  const LinkEntry* previous = nullptr;
  auto emit = [&](const LinkEntry& e) {
    if (previous != nullptr && CompareAddresses(*previous, e) == 0) return;
    previous = &e;
    f(e);
  };
  ForEachLink(chain, [&](const LinkEntry& e) {
    while (next < added.size() && CompareAddresses(added[next], e) <= 0) emit(added[next++]);
    emit(e);
    return true;
  });
  while (next < added.size()) emit(added[next++]);
}

}  // namespace

AddressLineFolder::AddressLineFolder(const AddressLineForm& form, std::vector<std::uint8_t>& out)
    : form_(form), out_(out) {
  Start();
}

void AddressLineFolder::Add(std::int16_t net, std::int16_t node) {
  char piece[16];
  std::size_t n = 0;
  piece[n++] = ' ';
  const bool withNet = !hasEntry_ || net != lastNet_;
  if (withNet) {
    n += PutNumber(piece + n, net);
    piece[n++] = '/';
  }
  n += PutNumber(piece + n, node);
  if (length_ + n > kAddressLineMax && hasEntry_) {
    Flush();
    Add(net, node);
    return;
  }
  std::memcpy(line_ + length_, piece, n);
  length_ += n;
  lastNet_ = net;
  hasEntry_ = true;
}

void AddressLineFolder::Finish() {
  if (hasEntry_) Flush();
}

void AddressLineFolder::Start() {
  std::memcpy(line_, form_.prefix.data(), form_.prefix.size());
  length_ = form_.prefix.size();
  hasEntry_ = false;
}

void AddressLineFolder::Flush() {
  // Through byte pointers, so that the chars go as one block.
  const auto* line = reinterpret_cast<const std::uint8_t*>(line_);
  const auto* end = reinterpret_cast<const std::uint8_t*>(form_.lineEnd.data());
  out_.insert(out_.end(), line, line + length_);
  out_.insert(out_.end(), end, end + form_.lineEnd.size());
  Start();
}

void WriteSeenByLines(const RunSettings& settings, const LinkChain& seenBy, std::span<const LinkEntry> added,
                      std::int16_t originZone, std::int16_t destZone, std::int16_t destNet,
                      std::vector<std::uint8_t>& out) {
  AddressLineFolder line(kPackedSeenBy, out);
  if (IsOwnPointNet(settings.ownAddresses, destNet)) {
    ForEachMerged(seenBy, added, [&](const LinkEntry& e) {
      if (e.zone == destZone && e.pointNet == destNet) line.Add(e.pointNet, e.point);
    });
    line.Finish();
    return;
  }

  // A link in a zone where we have no address still learns that we saw the
  // message: our first address goes in by its net, at the end if no entry's
  // net is greater.
  const LinkEntry first = PrimaryAddress(settings);
  // A 4D point has no entry of its own to give.
  const LinkEntry* primary =
      destZone != originZone && CountLinks(settings.ownAddresses) > 0 && first.point == 0 ? &first : nullptr;
  ForEachMerged(seenBy, added, [&](const LinkEntry& e) {
    if (e.zone != destZone || e.point != 0) return;
    if (primary != nullptr && e.net > primary->net) {
      line.Add(primary->net, primary->node);
      primary = nullptr;
    }
    line.Add(e.net, e.node);
  });
  if (primary != nullptr) line.Add(primary->net, primary->node);
  line.Finish();
}

void WritePathLines(const RunSettings& settings, const LinkChain& path, const LinkEntry* appended,
                    std::int16_t destNet, std::vector<std::uint8_t>& out) {
  AddressLineFolder line(kPackedPath, out);
  const bool toOwnPoint = IsOwnPointNet(settings.ownAddresses, destNet);
  auto add = [&](const LinkEntry& e) {
    if (toOwnPoint && e.pointNet == destNet) {
      line.Add(e.pointNet, e.point);
    } else if (e.point == 0) {
      line.Add(e.net, e.node);
    }
  };
  ForEachLink(path, [&](const LinkEntry& e) {
    add(e);
    return true;
  });
  if (appended != nullptr) add(*appended);
  line.Finish();
}
