/*
 * Loads the files of a base into memory and decodes records, message text and attribute bits from
 * those images. ReadBaseSnapshot comes first; the other functions then work on the loaded bytes
 * and open no file. A file that cannot be read does not stop the load: its image carries the
 * result in `present` and `error`, which the caller has to look at.
 */
#include "basetool/BaseSnapshot.h"

#include <algorithm>

#include "foundation/Bits.h"
#include "foundation/FileIo.h"
#include "foundation/TextFiles.h"

namespace {

// A failed open leaves `present` false and no bytes. A read that fails midway leaves `present`
// true, `error` set and the bytes read so far, so only both fields together tell that an image is
// complete.
void ReadImage(FileSystem& files, const std::string& directory, BaseFileImage& image) {
  image.present = false;
  image.bytes.clear();
  FileHandle handle = kNoFile;
  image.error = files.OpenFile(directory + image.name, OpenMode::Read, handle);
  if (!image.error.ok()) return;
  image.present = true;
  std::uint8_t block[65536];
  for (;;) {
    std::size_t got = 0;
    image.error = files.ReadBytes(handle, block, got);
    if (!image.error.ok() || got == 0) break;
    image.bytes.insert(image.bytes.end(), block, block + got);
  }
  files.CloseFile(handle);
}

std::span<const std::uint8_t> RecordOf(const BaseFileImage& file, std::size_t n, std::size_t recordBytes) {
  return std::span(file.bytes).subspan(n * recordBytes, recordBytes);
}

}  // namespace

std::string BaseDirectory(const std::string& directory) {
  // An empty name means the current directory; a bare "/" behind it would name the root.
  if (directory.empty()) return "./";
  return directory.back() == '/' ? directory : directory + "/";
}

void ReadBaseSnapshot(FileSystem& files, const std::string& directory, BaseSnapshot& base) {
  base.directory = BaseDirectory(directory);
  for (BaseFileImage* image : {&base.info, &base.index, &base.toIndex, &base.header, &base.text, &base.users,
                               &base.echoExport, &base.netExport}) {
    ReadImage(files, base.directory, *image);
  }
}

// The division drops a torn record at the end: 10 bytes of 4-byte records count as 2.
std::size_t RecordsIn(const BaseFileImage& file, std::size_t recordBytes) { return file.bytes.size() / recordBytes; }

HudsonIndexEntry IndexEntryAt(const BaseSnapshot& base, std::size_t n) {
  HudsonIndexEntry entry;
  DecodeHudsonIndexEntry(RecordOf(base.index, n, kHudsonIndexBytes), entry);
  return entry;
}

HudsonToIndexEntry ToIndexEntryAt(const BaseSnapshot& base, std::size_t n) {
  HudsonToIndexEntry entry;
  DecodeHudsonToIndexEntry(RecordOf(base.toIndex, n, kHudsonToIndexBytes), entry);
  return entry;
}

HudsonHeader HeaderAt(const BaseSnapshot& base, std::size_t n) {
  HudsonHeader header;
  DecodeHudsonHeader(RecordOf(base.header, n, kHudsonHeaderBytes), header);
  return header;
}

bool InfoOf(const BaseSnapshot& base, HudsonInfo& info) { return DecodeHudsonInfo(base.info.bytes, info); }

std::string MessageTextOf(const BaseSnapshot& base, const HudsonHeader& header) {
  std::string text;
  std::size_t blocks = RecordsIn(base.text, kHudsonTextBlockBytes);
  for (std::int32_t b = 0; b < header.blockCount; ++b) {
    std::size_t block = std::size_t{header.startBlock} + static_cast<std::size_t>(b);
    // A header may point past the end of the text file; the text then ends with the last whole
    // block there. A zero or negative blockCount gives an empty text.
    if (block >= blocks) break;
    const std::uint8_t* p = base.text.bytes.data() + block * kHudsonTextBlockBytes;
    // The first byte of a block is its length. It is capped because a damaged one could reach into
    // the next block or past the image.
    std::size_t n = std::min<std::size_t>(p[0], kTextBlockCharacters);
    text.append(reinterpret_cast<const char*>(p + 1), n);
  }
  return text;
}

std::string AttributeNames(std::uint8_t msgAttr, std::uint8_t netAttr) {
  struct Name {
    bool net;
    int bit;
    const char* text;
  };
  static constexpr Name kNames[] = {
      {false, kMsgAttrDeleted, "deleted"},
      {false, kMsgAttrNetmailWaiting, "netmail waiting"},
      {false, kMsgAttrNetmail, "netmail"},
      {false, kMsgAttrPrivate, "private"},
      {false, kMsgAttrEchomailWaiting, "echomail waiting"},
      {false, kMsgAttrLocal, "local"},
      {true, kNetAttrKillSent, "kill/sent"},
      {true, kNetAttrSent, "sent"},
      {true, kNetAttrFileAttached, "file attached"},
      {true, kNetAttrCrash, "crash"},
      {true, kNetAttrReceiptRequest, "receipt requested"},
      {true, kNetAttrAuditRequest, "audit requested"},
      {true, kNetAttrIsReceipt, "is a receipt"},
  };
  std::string names;
  for (const Name& name : kNames) {
    // Both bytes number their bits from the same range, so `net` picks the byte to test. The names
    // come out in table order, not bit order.
    if (!TestByteBit(name.net ? netAttr : msgAttr, name.bit)) continue;
    if (!names.empty()) names += ", ";
    names += name.text;
  }
  return names.empty() ? "none" : names;
}
