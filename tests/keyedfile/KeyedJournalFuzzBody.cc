/*
 * Feeds arbitrary bytes to journal recovery by putting them beside a known index file and opening
 * it. The base file is built once per process, kept in memory and written out afresh for each
 * input, so what one input did to f.idx cannot reach the next. A RunTermination thrown while
 * opening or stepping is an accepted outcome; other exceptions escape to the caller.
 */
#include "keyedfile/KeyedJournalFuzzBody.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/Termination.h"
#include "keyedfile/KeyedFile.h"
#include "platform/PosixFileSystem.h"

namespace {

struct FuzzDirectory {
  std::string path;
  std::string base;  // the base file's bytes
  FuzzDirectory() {
    const char* root = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    path = std::string(root) + "/varno-journal-fuzz-" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(path);
    MakeFuzzBaseFile(path + "base.idx");
    std::ifstream in(path + "base.idx", std::ios::binary);
    base.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ~FuzzDirectory() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

void WriteBytes(const std::string& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}

}  // namespace

void MakeFuzzBaseFile(const std::string& path) {
  PosixFileSystem files;
  KeyedFileEngine engine;
  KeyedFile file;
  InitKeyedFiles(engine, files, kPageStackSize);
  CreateKeyedFile(engine, file, path, 12, false);
  for (int i = 0; i < 120; ++i) {
    // 7 and 120 share no factor, so the 120 keys are distinct but arrive out of order: i = 17
    // gives key119, i = 18 gives key6.
    std::string key = "key" + std::to_string(i * 7 % 120);
    std::int32_t value = i;
    InsertKey(file, value, key);
  }
  CloseKeyedFile(file);
}

void FuzzKeyedJournal(const std::uint8_t* data, std::size_t size) {
  static FuzzDirectory directory;
  const std::string name = directory.path + "f.idx";
  WriteBytes(name, directory.base.data(), directory.base.size());
  WriteBytes(name + "-journal", reinterpret_cast<const char*>(data), size);
  PosixFileSystem files;
  KeyedFileEngine engine;
  KeyedFile file;
  InitKeyedFiles(engine, files, kPageStackSize);
  try {
    if (!OpenKeyedFile(engine, file, name, 12, false)) return;
    std::int32_t value = 0;
    std::string key;
    for (ResetPosition(file); StepNext(file, value, key);) {
    }
    CloseKeyedFile(file);
  } catch (const RunTermination&) {
    CloseKeyedFile(file);
  }
}
