/*
 * Turns a group's UnitManifest into one checksummed record and back, and keeps the newest records
 * in two slot files that are written in turn. PutBody fixes the field order once for encoding, run
 * first on a Sizer and then on a Writer; DecodeManifest reads the same order through a Reader.
 * ReadManifest decodes both slots and picks the valid one with the higher sequence.
 * ManifestSlots::Write takes that slot number and overwrites the other one, so the record before
 * it stays readable if the write is cut short.
 */
#include "run/UnitManifest.h"

#include <cstring>

#include "foundation/LittleEndian.h"
#include "foundation/Termination.h"
#include "keyedfile/KeyedFileJournal.h"

namespace {

// Layout: "VUM3", body length (u32), body, checksum of everything before
// it (u32), then anything (ignored). The body is a run of fields: integers little-endian, strings and
// byte strings as a u32 length and their bytes, lists as a u32 count and
// their items. "VUM2", left by an older build, lacks a private directory's
// numberedFrom.
constexpr std::uint8_t kMagic[4] = {'V', 'U', 'M', '3'};
constexpr std::uint8_t kMagicBefore[4] = {'V', 'U', 'M', '2'};
// Four bytes of magic and four of body length; with the checksum behind the body, the shortest
// record is 12 bytes.
constexpr std::size_t kHead = 8;
// A sanity limit on a length read from the disk.
constexpr std::uint32_t kMaxItem = 64u << 20;

// Lays the fields out twice: once to count the bytes, once into a buffer of
// that size. A record is rewritten at every step of a group and may hold
// thousands of names, so no write of a field may grow a vector.
class Sizer {
 public:
  std::size_t size = 0;
  void U8(std::uint8_t) { size += 1; }
  void U32(std::uint32_t) { size += 4; }
  void I64(std::int64_t) { size += 8; }
  void Bytes(const std::uint8_t*, std::size_t n) { size += 4 + n; }
  void Text(const std::string& s) { size += 4 + s.size(); }
  void Blob(const std::vector<std::uint8_t>& b) { size += 4 + b.size(); }
};

// Checks no bounds: each call must advance by exactly what the Sizer method of the same name
// counted, or the record runs past the buffer or leaves a gap before the checksum.
class Writer {
 public:
  explicit Writer(std::uint8_t* at) : at_(at) {}
  void U8(std::uint8_t v) { *at_++ = v; }
  void U32(std::uint32_t v) {
    PutUInt32Le(at_, v);
    at_ += 4;
  }
  void I64(std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    U32(static_cast<std::uint32_t>(u));
    U32(static_cast<std::uint32_t>(u >> 32));
  }
  void Bytes(const std::uint8_t* p, std::size_t n) {
    U32(static_cast<std::uint32_t>(n));
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if (n != 0) std::memcpy(at_, p, n);
    at_ += n;
  }
  void Text(const std::string& s) { Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
  void Blob(const std::vector<std::uint8_t>& b) { Bytes(b.data(), b.size()); }

 private:
  std::uint8_t* at_;
};

// Failure is sticky: once a read finds too few bytes, ok stays false and later reads give 0 or
// empty values. Decoders can therefore read straight through and test ok once at the end.
class Reader {
 public:
  Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  bool ok = true;
  bool AtEnd() const { return at_ == n_; }
  std::uint8_t U8() {
    if (!Need(1)) return 0;
    return p_[at_++];
  }
  std::uint32_t U32() {
    if (!Need(4)) return 0;
    std::uint32_t v = GetUInt32Le(p_ + at_);
    at_ += 4;
    return v;
  }
  std::int64_t I64() {
    // Two statements, because the order of two calls within one expression is not fixed and the
    // low half comes first on disk.
    std::uint64_t low = U32();
    std::uint64_t high = U32();
    return static_cast<std::int64_t>(low | high << 32);
  }
  std::string Text() {
    std::uint32_t n = U32();
    if (n > kMaxItem || !Need(n)) return {};
    std::string s(reinterpret_cast<const char*>(p_ + at_), n);
    at_ += n;
    return s;
  }
  std::vector<std::uint8_t> Blob() {
    std::uint32_t n = U32();
    if (n > kMaxItem || !Need(n)) return {};
    std::vector<std::uint8_t> b(p_ + at_, p_ + at_ + n);
    at_ += n;
    return b;
  }
  // A list count, refused when it cannot fit the bytes left.
  std::uint32_t Count() {
    // An item of any list takes more than one byte, so a count above the bytes left is surely
    // wrong: with 10 bytes left, 11 is refused. This matters because callers size a vector by the
    // result before reading any item; a failed count gives 0 and their loops do not run.
    std::uint32_t n = U32();
    if (n > n_ - at_) ok = false;
    return ok ? n : 0;
  }

 private:
  bool Need(std::size_t n) {
    // Compares with what is left instead of adding n to at_, so a huge n cannot wrap around; at_
    // never passes n_, so the subtraction cannot either.
    if (!ok || n_ - at_ < n) ok = false;
    return ok;
  }
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t at_ = 0;
};

template <class W>
void PutRenames(W& w, const std::vector<UnitRename>& renames) {
  w.U32(static_cast<std::uint32_t>(renames.size()));
  for (const UnitRename& r : renames) {
    w.Text(r.from);
    w.Text(r.to);
    w.U8(static_cast<std::uint8_t>(r.kind));
  }
}

std::vector<UnitRename> GetRenames(Reader& r) {
  std::vector<UnitRename> renames(r.Count());
  for (UnitRename& x : renames) {
    x.from = r.Text();
    x.to = r.Text();
    const std::uint8_t kind = r.U8();
    // A kind above Backup fails the whole record, so a new kind with a higher value needs this
    // bound raised too.
    if (kind > static_cast<std::uint8_t>(RenameKind::Backup)) r.ok = false;
    x.kind = static_cast<RenameKind>(kind);
  }
  return renames;
}

std::vector<std::string> GetTexts(Reader& r) {
  std::vector<std::string> texts(r.Count());
  for (std::string& t : texts) t = r.Text();
  return texts;
}

template <class W>
void PutTexts(W& w, const std::vector<std::string>& texts) {
  w.U32(static_cast<std::uint32_t>(texts.size()));
  for (const std::string& t : texts) w.Text(t);
}

template <class W>
void PutInputs(W& w, const std::vector<UnitInput>& inputs) {
  w.U32(static_cast<std::uint32_t>(inputs.size()));
  for (const UnitInput& i : inputs) {
    w.Text(i.path);
    w.I64(i.size);
    w.I64(i.modified);
    w.I64(static_cast<std::int64_t>(i.device));
    w.I64(static_cast<std::int64_t>(i.inode));
    w.I64(i.start);
    w.I64(i.next);
  }
}

std::vector<UnitInput> GetInputs(Reader& r) {
  std::vector<UnitInput> inputs(r.Count());
  for (UnitInput& i : inputs) {
    i.path = r.Text();
    i.size = r.I64();
    i.modified = r.I64();
    i.device = static_cast<std::uint64_t>(r.I64());
    i.inode = static_cast<std::uint64_t>(r.I64());
    i.start = r.I64();
    i.next = r.I64();
  }
  return inputs;
}

// Plain joining, so the directory must carry its trailing slash.
std::string SlotName(const std::string& directory, int slot) { return directory + kManifestSlotNames[slot]; }

// A slot that cannot be opened, fails while being read or holds a bad record gives the same false,
// so the caller can fall back on the other slot.
bool ReadSlot(FileSystem& files, const std::string& name, UnitManifest& manifest) {
  FileHandle handle = kNoFile;
  if (!files.OpenFile(name, OpenMode::Read, handle).ok()) return false;
  std::vector<std::uint8_t> bytes;
  std::uint8_t block[8192];
  for (;;) {
    std::size_t got = 0;
    if (!files.ReadBytes(handle, block, got).ok()) {
      files.CloseFile(handle);
      return false;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), block, block + got);
  }
  files.CloseFile(handle);
  return DecodeManifest(bytes, manifest);
}

// A field added, dropped or moved here needs the same change in DecodeManifest, and a new magic so
// that records already on disk are still read by their own layout.
template <class W>
void PutBody(W& w, const UnitManifest& m) {
  w.I64(static_cast<std::int64_t>(m.sequence));
  w.I64(static_cast<std::int64_t>(m.group));
  // One bit per flag: an open group with a journal mark but not done is stored as 1 | 4 = 5.
  w.U8(static_cast<std::uint8_t>((m.open ? 1 : 0) | (m.done ? 2 : 0) | (m.journalMark ? 4 : 0)));
  w.U32(m.markSalt);
  w.U32(m.markSequence);
  PutInputs(w, m.inputs);
  w.U32(static_cast<std::uint32_t>(m.appends.size()));
  for (const UnitAppend& a : m.appends) {
    w.Text(a.path);
    w.I64(a.before);
    w.I64(a.bound);
  }
  PutTexts(w, m.creates);
  PutRenames(w, m.renames);
  w.U32(static_cast<std::uint32_t>(m.images.size()));
  for (const UnitImage& i : m.images) {
    w.Text(i.path);
    w.I64(i.offset);
    w.Blob(i.before);
    w.Blob(i.after);
  }
  w.U32(static_cast<std::uint32_t>(m.checks.size()));
  for (const UnitCheck& c : m.checks) {
    w.Text(c.path);
    w.Blob(c.bytes);
  }
  w.U32(static_cast<std::uint32_t>(m.privateDirectories.size()));
  for (const UnitPrivateDirectory& d : m.privateDirectories) {
    w.Text(d.path);
    PutTexts(w, d.names);
    w.I64(d.numberedFrom);
  }
  PutRenames(w, m.finishes);
  PutTexts(w, m.deferred);
  PutInputs(w, m.resumes);
}

}  // namespace

// The path is not compared, so a file renamed since still matches, while one of the same name with
// another inode, size or time does not.
bool SameInput(const UnitInput& input, const DirEntry& entry) {
  return entry.isRegular && entry.size == input.size && entry.modified == input.modified &&
         entry.device == input.device && entry.inode == input.inode;
}

void EncodeManifest(const UnitManifest& m, std::vector<std::uint8_t>& bytes) {
  Sizer sizer;
  PutBody(sizer, m);
  // A body of 100 bytes gives 112 in all, with the checksum at offset 108. It covers the magic and
  // the length as well as the body.
  bytes.resize(kHead + sizer.size + 4);
  std::memcpy(bytes.data(), kMagic, 4);
  PutUInt32Le(bytes.data() + 4, static_cast<std::uint32_t>(sizer.size));
  Writer w(bytes.data() + kHead);
  PutBody(w, m);
  PutUInt32Le(bytes.data() + kHead + sizer.size, JournalChecksum(0, bytes.data(), kHead + sizer.size));
}

std::vector<std::uint8_t> EncodeManifest(const UnitManifest& m) {
  std::vector<std::uint8_t> bytes;
  EncodeManifest(m, bytes);
  return bytes;
}

bool DecodeManifest(std::span<const std::uint8_t> bytes, UnitManifest& m) {
  // Also keeps the subtraction in the length check below from wrapping.
  if (bytes.size() < kHead + 4) return false;
  const bool numbered = std::memcmp(bytes.data(), kMagic, 4) == 0;
  if (!numbered && std::memcmp(bytes.data(), kMagicBefore, 4) != 0) return false;
  // Bytes behind the checksum are the tail of an older, longer record.
  const std::size_t body = GetUInt32Le(bytes.data() + 4);
  // Must come before the checksum is read, since the length taken from disk decides where the
  // checksum lies: in 112 bytes the body may be at most 100.
  if (body > bytes.size() - kHead - 4) return false;
  if (GetUInt32Le(bytes.data() + kHead + body) != JournalChecksum(0, bytes.data(), kHead + body)) return false;
  Reader r(bytes.data() + kHead, body);
  UnitManifest out;
  out.sequence = static_cast<std::uint64_t>(r.I64());
  out.group = static_cast<std::uint64_t>(r.I64());
  const std::uint8_t flags = r.U8();
  out.open = (flags & 1) != 0;
  out.done = (flags & 2) != 0;
  out.journalMark = (flags & 4) != 0;
  out.markSalt = r.U32();
  out.markSequence = r.U32();
  out.inputs = GetInputs(r);
  out.appends.resize(r.Count());
  for (UnitAppend& a : out.appends) {
    a.path = r.Text();
    a.before = r.I64();
    a.bound = r.I64();
  }
  out.creates = GetTexts(r);
  out.renames = GetRenames(r);
  out.images.resize(r.Count());
  for (UnitImage& i : out.images) {
    i.path = r.Text();
    i.offset = r.I64();
    i.before = r.Blob();
    i.after = r.Blob();
  }
  out.checks.resize(r.Count());
  for (UnitCheck& c : out.checks) {
    c.path = r.Text();
    c.bytes = r.Blob();
  }
  out.privateDirectories.resize(r.Count());
  for (UnitPrivateDirectory& d : out.privateDirectories) {
    d.path = r.Text();
    d.names = GetTexts(r);
    // The older layout has no such field, so nothing is read for it; taking eight bytes here would
    // shift all the fields after it.
    d.numberedFrom = numbered ? r.I64() : -1;
  }
  out.finishes = GetRenames(r);
  out.deferred = GetTexts(r);
  out.resumes = GetInputs(r);
  // The body must be used up exactly, since bytes left over mean the fields were not laid out as
  // read here. The caller's manifest is assigned only past this point, so a failed decode leaves
  // it as it was.
  if (!r.ok || !r.AtEnd()) return false;
  m = std::move(out);
  return true;
}

bool ReadManifest(FileSystem& files, const std::string& directory, UnitManifest& manifest, int& slot) {
  UnitManifest found[2];
  bool good[2] = {ReadSlot(files, SlotName(directory, 0), found[0]),
                  ReadSlot(files, SlotName(directory, 1), found[1])};
  if (!good[0] && !good[1]) return false;
  // With sequence 7 in slot 0 and 8 in slot 1 this gives 1, and the next Write goes to slot 0. If
  // only one slot is good its sequence does not matter.
  slot = good[0] && (!good[1] || found[0].sequence > found[1].sequence) ? 0 : 1;
  manifest = std::move(found[slot]);
  return true;
}

void ManifestSlots::Write(FileSystem& files, const std::string& directory, const UnitManifest& manifest, int& slot,
                          bool force) {
  // The open handles and their sizes belong to the old directory's slots, so they are dropped
  // before any is used.
  if (directory != directory_) {
    Close(files);
    directory_ = directory;
  }
  // The caller's slot is the one holding the newest record; starting from 1, the first write goes
  // to slot 0.
  const int target = 1 - slot;
  // A reference, so that the handle opened below stays in handles_ and later writes skip the open.
  FileHandle& handle = handles_[target];
  // The slot about to be overwritten must not be the only one with a
  // durable record: the other's unforced record is forced first.
  if (pending_ != kNoFile && pending_ != handle) {
    RequireIo(files.ForceFile(pending_));
    pending_ = kNoFile;
  }
  bool made = false;
  if (handle == kNoFile) {
    const std::string name = SlotName(directory, target);
    IoResult opened = files.OpenFile(name, OpenMode::ReadWrite, handle);
    // Only a missing file is created; any other open error goes on to RequireIo with its own
    // result.
    made = opened.error == DosError::FileNotFound;
    if (made) opened = files.CreateNewFile(name, handle);
    if (opened.ok()) opened = files.FileSize(handle, sizes_[target]);
    if (!opened.ok()) {
      if (handle != kNoFile) files.CloseFile(handle);
      handle = kNoFile;
      RequireIo(opened);
    }
  }
  std::vector<std::uint8_t>& bytes = bytes_;
  EncodeManifest(manifest, bytes);
  // A record longer than the file is padded with zeros to whole blocks: 20000 bytes become 32768.
  // Later records up to that length then leave the file's size alone. A shorter one is written
  // without padding, and the old bytes behind its checksum are ignored when decoding.
  if (static_cast<std::int64_t>(bytes.size()) > sizes_[target]) {
    constexpr std::size_t kBlock = 16384;
    bytes.resize((bytes.size() + kBlock - 1) / kBlock * kBlock, 0);
    sizes_[target] = static_cast<std::int64_t>(bytes.size());
  }
  RequireIo(files.WriteAt(handle, 0, bytes));
  // A slot just created is forced even when the caller did not ask for it. Otherwise the handle is
  // remembered as pending, and the next write to the other slot forces it first.
  if (force || made) {
    RequireIo(files.ForceFile(handle));
    pending_ = kNoFile;
  } else {
    pending_ = handle;
  }
  // A slot's name needs forcing once, when made.
  if (made) RequireIo(files.ForceDirectory(directory));
  // Moved only after the write went through, so until then the caller's number still names the
  // slot with the earlier record.
  slot = target;
}

// Forgets a pending record without forcing it. Handles and sizes are reset together, so the next
// Write opens the slot again and asks for its real length.
void ManifestSlots::Close(FileSystem& files) {
  for (FileHandle& handle : handles_) {
    if (handle == kNoFile) continue;
    try {
      files.CloseFile(handle);
    } catch (...) {
      // A test's dead disk refuses even this; the process is gone anyway.
    }
    handle = kNoFile;
  }
  sizes_[0] = sizes_[1] = 0;
  pending_ = kNoFile;
}
