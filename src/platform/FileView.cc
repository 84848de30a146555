/*
 * Serves ViewFile and MapForWriting for a file system that does not override them, through its own
 * ReadAt, WriteAt and FileSize. A view is a copy read whole before it is handed out; a mapping
 * holds no bytes and turns each store into a write. The caller's pointer is set only on success.
 */
#include <algorithm>
#include <new>

#include "platform/FileSystem.h"

namespace {

class HeapFileView : public FileView {
 public:
  // An empty view still gets one byte, so a null pointer can only mean that memory ran out.
  explicit HeapFileView(std::size_t length)
      : bytes_(new (std::nothrow) std::uint8_t[length == 0 ? 1 : length]), length_(length) {}
  bool ok() const { return bytes_ != nullptr; }
  std::span<const std::uint8_t> Bytes() const override { return {bytes_.get(), length_}; }
  std::uint8_t* data() { return bytes_.get(); }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;  // not zeroed: every byte is read over
  std::size_t length_;
};

// Each store a positioned write.
class WritingFileMapping : public FileMapping {
 public:
  WritingFileMapping(FileSystem& files, FileHandle handle, std::size_t length)
      : files_(files), handle_(handle), length_(length) {}
  IoResult Store(std::size_t offset, std::span<const std::uint8_t> bytes) override {
    // The offset is checked first so that the subtraction cannot wrap: with length_ 100, 10 bytes
    // at 90 fit and 11 do not.
    if (offset > length_ || bytes.size() > length_ - offset) return IoFail(DosError::InvalidAccessCode, files_.NameOf(handle_));
    return files_.WriteAt(handle_, static_cast<std::int64_t>(offset), bytes);
  }

 private:
  FileSystem& files_;
  FileHandle handle_;
  std::size_t length_;
};

}  // namespace

IoResult FileSystem::MapForWriting(FileHandle handle, std::size_t length, std::unique_ptr<FileMapping>& mapping) {
  std::int64_t size = 0;
  if (IoResult r = FileSize(handle, size); !r.ok()) return r;
  if (static_cast<std::uint64_t>(size) < length) return IoFail(DosError::ReadPastEnd, NameOf(handle));
  mapping = std::make_unique<WritingFileMapping>(*this, handle, length);
  return IoOk();
}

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
    // A short read is taken as the end of the file; the rest is not asked for again.
    if (got != part) return IoFail(DosError::ReadPastEnd, NameOf(handle));
  }
  view = std::move(heap);
  return IoOk();
}
