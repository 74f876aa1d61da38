#include "system/own_program.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <new>

#include "win32/owners.h"

namespace {

std::mutex g_lock;
win32::UniqueFile g_held;

}  // namespace

void HoldOwnProgramFile() {
  std::vector<wchar_t> self(32768);
  const DWORD length = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  if (length == 0 || length >= self.size()) return;
  std::lock_guard<std::mutex> guard(g_lock);
  g_held.reset(::CreateFileW(self.data(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

SystemResult ReadOwnProgramFile(const std::function<bool(const std::uint8_t* data, std::size_t size)>& piece) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_held) return SystemResult::Failed("the program's own file is not held", 0);
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(g_held.get(), &size)) return SystemResult::Failed("GetFileSizeEx", ::GetLastError());
  if (size.QuadPart <= 0 || size.QuadPart > 0x7FFFFFFF) {
    return SystemResult::Failed("the program's own file is empty or larger than 2 GB", 0);
  }
  LARGE_INTEGER start = {};
  if (!::SetFilePointerEx(g_held.get(), start, nullptr, FILE_BEGIN)) {
    return SystemResult::Failed("SetFilePointerEx", ::GetLastError());
  }
  constexpr DWORD kPiece = 256u << 10;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kPiece]);
  if (!buffer) return SystemResult::Failed("no memory for a piece", 0);
  for (std::size_t left = static_cast<std::size_t>(size.QuadPart); left > 0;) {
    DWORD got = 0;
    const DWORD want = left < kPiece ? static_cast<DWORD>(left) : kPiece;
    if (!::ReadFile(g_held.get(), buffer.get(), want, &got, nullptr)) return SystemResult::Failed("ReadFile", ::GetLastError());
    if (got == 0) return SystemResult::Failed("the program's own file ended early", 0);
    if (!piece(buffer.get(), got)) return SystemResult::Failed("the reader stopped", 0);
    left -= got;
  }
  return SystemResult::Done();
}
