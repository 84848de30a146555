#include "keyedfile/KeyedFileBuild.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "keyedfile/KeyedFileRecords.h"

namespace {

// A last page this small joins the one before it, with the separator
// between them (at most 50 items); a larger one below the minimum shares the
// two pages' items evenly instead.
constexpr int kJoinAtMost = kPageItems - kBuildPageItems - 1;

// Keys in the order of the tree: bytes unsigned, a proper prefix first.
int Compare(const KeyedFile& file, const PageItem& a, const PageItem& b) {
  const KeyWords x = KeyWordsOf(a.key.data(), a.keyLength);
  const KeyWords y = KeyWordsOf(b.key.data(), b.keyLength);
  if (x != y) return x < y ? -1 : 1;
  if (a.keyLength != b.keyLength) return a.keyLength < b.keyLength ? -1 : 1;
  if (!file.allowDuplicates) return 0;
  return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
}

void ClearPage(PageBuffer& page) { page.image.fill(0); }

void Append(PageBuffer& page, const PageItem& item) {
  const int count = PageCount(page) + 1;
  SetPageCount(page, count);
  WriteItem(page, count, item);
}

PageBuffer& Current(KeyedFileBuilder& builder) { return builder.leaves[builder.current]; }
PageBuffer& Previous(KeyedFileBuilder& builder) { return builder.leaves[1 - builder.current]; }

void WriteOut(KeyedFileBuilder& builder) {
  if (builder.used == 0) return;
  KeyedFile& file = *builder.file;
  FileSystem& files = *file.engine->files;
  CheckKeyedIo(*file.engine, files.WriteBytes(file.handle, std::span(builder.out.data(), builder.used)));
  // The file is forced when it is closed: its pages go to the disk while
  // the rest is built, instead of all of them then.
  const auto used = static_cast<std::int64_t>(builder.used);
  files.StartWriteBack(file.handle, builder.writtenTo, used);
  builder.writtenTo += used;
  builder.used = 0;
}

// The page takes the next record; returns its number.
std::int32_t Emit(KeyedFileBuilder& builder, const PageBuffer& page) {
  KeyedFile& file = *builder.file;
  if (builder.nextRecord == std::numeric_limits<std::int32_t>::max()) {
    FailKeyedFile(*file.engine, static_cast<std::uint16_t>(DosError::DiskFull));
  }
  if (builder.used + file.recordSize > builder.out.size()) WriteOut(builder);
  CompactPage(page.image, file.keyLength, builder.out.data() + builder.used);
  builder.used += file.recordSize;
  return builder.nextRecord++;
}

void EmitLeaf(KeyedFileBuilder& builder, const PageBuffer& page) {
  builder.children.push_back(Emit(builder, page));
}

// The two leaves held back, with a last one too small to stand alone.
void EmitLastLeaves(KeyedFileBuilder& builder) {
  const int count = PageCount(Current(builder));
  if (count >= kMinPageItems) {
    EmitLeaf(builder, Previous(builder));
    builder.separators.push_back(builder.afterPrevious);
    EmitLeaf(builder, Current(builder));
    return;
  }
  std::vector<PageItem> all;
  for (int i = 1; i <= PageCount(Previous(builder)); ++i) all.push_back(ReadItem(Previous(builder), i));
  all.push_back(builder.afterPrevious);
  for (int i = 1; i <= count; ++i) all.push_back(ReadItem(Current(builder), i));
  PageBuffer page;
  ClearPage(page);
  if (count <= kJoinAtMost) {
    for (const PageItem& item : all) Append(page, item);
    EmitLeaf(builder, page);
    return;
  }
  const std::size_t first = all.size() / 2;
  for (std::size_t i = 0; i < first; ++i) Append(page, all[i]);
  EmitLeaf(builder, page);
  builder.separators.push_back(all[first]);
  ClearPage(page);
  for (std::size_t i = first + 1; i < all.size(); ++i) Append(page, all[i]);
  EmitLeaf(builder, page);
}

// One level above the pages in `children`, whose separators lie between
// them; leaves the level's own pages and separators in their place.
void EmitLevel(KeyedFileBuilder& builder) {
  std::vector<std::int32_t> children;
  std::vector<PageItem> separators;
  const std::vector<int> plan = PlanBuildLevel(static_cast<std::int64_t>(builder.separators.size()));
  std::size_t c = 0;
  std::size_t s = 0;
  PageBuffer page;
  for (std::size_t p = 0; p < plan.size(); ++p) {
    ClearPage(page);
    SetLeftChild(page, builder.children[c]);
    for (int i = 0; i < plan[p]; ++i) {
      PageItem item = builder.separators[s++];
      item.rightChild = builder.children[++c];
      Append(page, item);
    }
    ++c;
    children.push_back(Emit(builder, page));
    if (p + 1 < plan.size()) separators.push_back(builder.separators[s++]);
  }
  builder.children = std::move(children);
  builder.separators = std::move(separators);
}

}  // namespace

std::vector<int> PlanBuildLevel(std::int64_t items) {
  if (items <= 0) return {};
  if (items <= kPageItems) return {static_cast<int>(items)};
  // Pages of 37 each, with the item after each going up a level.
  std::vector<int> sizes(static_cast<std::size_t>(items / (kBuildPageItems + 1)), kBuildPageItems);
  const int rest = static_cast<int>(items % (kBuildPageItems + 1));
  if (rest >= kMinPageItems) {
    sizes.push_back(rest);
  } else if (rest <= kJoinAtMost) {
    sizes.back() += rest + 1;
  } else {
    const int both = kBuildPageItems + rest;
    sizes.back() = both - both / 2;
    sizes.push_back(both / 2);
  }
  return sizes;
}

void StartKeyedFileBuild(KeyedFileBuilder& builder, KeyedFile& file) {
  builder = KeyedFileBuilder{};
  builder.file = &file;
  ClearPage(builder.leaves[0]);
  ClearPage(builder.leaves[1]);
  // Whole records only: a write never ends inside one.
  builder.out.resize(kBuildWriteBytes / file.recordSize * file.recordSize);
  builder.nextRecord = file.fileLength;
  builder.writtenTo = static_cast<std::int64_t>(file.fileLength) * static_cast<std::int64_t>(file.recordSize);
  GuardKeyedFile(file, [&] { CheckKeyedIo(*file.engine, file.engine->files->Seek(file.handle, builder.writtenTo)); });
}

bool AddBuildItem(KeyedFileBuilder& builder, std::int32_t value, std::string_view key) {
  KeyedFile& file = *builder.file;
  key = key.substr(0, static_cast<std::size_t>(file.keyLength));
  PageItem item;
  item.value = value;
  item.keyLength = static_cast<std::uint8_t>(key.size());
  std::memcpy(item.key.data(), key.data(), key.size());
  if (builder.items > 0 && Compare(file, builder.last, item) >= 0) return false;
  builder.last = item;
  ++builder.items;
  if (PageCount(Current(builder)) < kBuildPageItems) {
    Append(Current(builder), item);
    return true;
  }
  GuardKeyedFile(file, [&] {
    if (builder.hasPrevious) {
      EmitLeaf(builder, Previous(builder));
      builder.separators.push_back(builder.afterPrevious);
    }
  });
  builder.current = 1 - builder.current;
  builder.afterPrevious = item;
  builder.hasPrevious = true;
  ClearPage(Current(builder));
  return true;
}

void FinishKeyedFileBuild(KeyedFileBuilder& builder) {
  KeyedFile& file = *builder.file;
  GuardKeyedFile(file, [&] {
    if (builder.hasPrevious) {
      EmitLastLeaves(builder);
    } else if (PageCount(Current(builder)) > 0) {
      EmitLeaf(builder, Current(builder));
    }
    while (builder.children.size() > 1) EmitLevel(builder);
    WriteOut(builder);
  });
  const std::int32_t root = builder.children.empty() ? 0 : builder.children.front();
  file.currentRoot = root;
  file.header.root = root;
  file.fileLength = builder.nextRecord;
  file.depth = 0;
  file.changed = true;
  file.engine->ok = true;
}
