#include <algorithm>
#include <new>

#include "platform/FileSystem.h"

namespace {

class HeapFileView : public FileView {
 public:
  explicit HeapFileView(std::size_t length)
      : bytes_(new (std::nothrow) std::uint8_t[length == 0 ? 1 : length]), length_(length) {}
  bool ok() const { return bytes_ != nullptr; }
  std::span<const std::uint8_t> Bytes() const override { return {bytes_.get(), length_}; }
  std::uint8_t* data() { return bytes_.get(); }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;  // not zeroed: every byte is read over
  std::size_t length_;
};

}  // namespace

IoResult FileSystem::ViewFile(FileHandle handle, std::size_t length, std::unique_ptr<FileView>& view) {
  auto heap = std::make_unique<HeapFileView>(length);
  if (!heap->ok()) return IoFail(DosError::NotEnoughMemory, NameOf(handle));
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  for (std::size_t at = 0; at < length; at += kChunk) {
    const std::size_t part = std::min(kChunk, length - at);
    std::size_t got = 0;
    if (IoResult r = ReadAt(handle, static_cast<std::int64_t>(at), std::span(heap->data() + at, part), got); !r.ok()) {
      return r;
    }
    if (got != part) return IoFail(DosError::ReadPastEnd, NameOf(handle));
  }
  view = std::move(heap);
  return IoOk();
}
