// The file operations of the package store, one implementation per platform (ezp_file_posix.cpp,
// ezp_file_win.cpp). Paths are narrow strings: the program's own text on Windows, handed to the
// wide calls, and the native encoding elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// A file opened for reading; closed by the destructor.
class EzpInputFile {
 public:
  EzpInputFile() = default;
  ~EzpInputFile() { Close(); }
  EzpInputFile(const EzpInputFile&) = delete;
  EzpInputFile& operator=(const EzpInputFile&) = delete;

  [[nodiscard]] bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return handle_ != kEmpty; }
  [[nodiscard]] bool Size(std::uint64_t* size) const;
  [[nodiscard]] bool Seek(std::uint64_t offset);
  // Reads up to count bytes at the current position; returns how many were read (0 at the end or on
  // an error).
  std::size_t ReadSome(void* buffer, std::size_t count);
  // Reads exactly count bytes; a short read is a failure.
  [[nodiscard]] bool ReadExact(void* buffer, std::size_t count);

 private:
  // A file descriptor, or a HANDLE on Windows; -1 is empty on both (INVALID_HANDLE_VALUE).
  static constexpr std::intptr_t kEmpty = -1;
  std::intptr_t handle_ = kEmpty;
};

// Writes a new file beside target and puts it in the target's place in one step on Commit. Until then
// the target is untouched; a replacer destroyed without Commit removes what it wrote. The target is
// never opened: a link at its path is replaced, not followed. Commit fails, leaving the target as it
// was, when the target cannot be replaced: it is read-only, a folder, or (on Windows) a program or
// library in use. On Windows every target path works, whatever the length of its folder.
class EzpFileReplacer {
 public:
  EzpFileReplacer() = default;
  ~EzpFileReplacer() { Abandon(); }
  EzpFileReplacer(const EzpFileReplacer&) = delete;
  EzpFileReplacer& operator=(const EzpFileReplacer&) = delete;

  // Creates the new file in the target's folder, under a new name of its own (so on the same volume);
  // fails when the folder is missing or not writable. On Windows it first deletes the new files that
  // earlier replacers ended before Commit (a killed process) left in that folder; one still being
  // written, by this process or another, is open and stays.
  [[nodiscard]] bool Begin(const std::string& target);
  [[nodiscard]] bool Write(const void* data, std::size_t count);
  [[nodiscard]] bool Commit();
  // Closes the new file and leaves it where it is, under its own name, instead of moving it into
  // place; that path in the platform's narrow form ("" when the file could not be closed whole).
  [[nodiscard]] std::string Keep();
  void Abandon();

 private:
  static constexpr std::intptr_t kEmpty = -1;
  std::intptr_t handle_ = kEmpty;
  // In the platform's own form: UTF-16 "\\?\" paths on Windows.
  std::filesystem::path::string_type target_;
  std::filesystem::path::string_type temp_;
};

// Whether name (a file name, no folder) is one EzpFileReplacer gives the new file it writes beside a
// target: "~ezp", the writer's process id and a counter in lower-case hexadecimal joined by "-",
// ".tmp".
bool IsEzpCopyName(std::u16string_view name);

// True when the file at path holds exactly these length bytes. Compares in pieces, so a file of the
// right size that differs early costs little and no second whole buffer is needed.
bool EzpFileHoldsExactly(const std::string& path, const std::uint8_t* content, std::size_t length);

// Room for a store's bytes whose pages go back to the system a range at a time, once nothing will
// read them again. Given-back pages are no longer readable: touching them is an access fault on both
// platforms, never old or zeroed bytes. Pages come only as they are first written.
class EzpPages {
 public:
  EzpPages() = default;
  ~EzpPages() { Free(); }
  EzpPages(const EzpPages&) = delete;
  EzpPages& operator=(const EzpPages&) = delete;

  // Reserves size bytes (at least one page); false when the system has no room for them.
  [[nodiscard]] bool Reserve(std::size_t size);
  std::uint8_t* data() const { return base_; }
  // Gives back the whole pages inside [begin, end).
  void GiveBack(std::size_t begin, std::size_t end);

 private:
  void Free();
  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
};

// True when stderr is a terminal (progress lines are only drawn there).
bool EzpStderrIsTerminal();
