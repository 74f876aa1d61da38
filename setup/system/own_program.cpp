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

bool ReadOwnProgramFile(const std::function<bool(const std::uint8_t* data, std::size_t size)>& piece) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_held) return false;
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(g_held.get(), &size) || size.QuadPart <= 0 || size.QuadPart > 0x7FFFFFFF) return false;
  LARGE_INTEGER start = {};
  if (!::SetFilePointerEx(g_held.get(), start, nullptr, FILE_BEGIN)) return false;
  constexpr DWORD kPiece = 256u << 10;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kPiece]);
  if (!buffer) return false;
  for (std::size_t left = static_cast<std::size_t>(size.QuadPart); left > 0;) {
    DWORD got = 0;
    const DWORD want = left < kPiece ? static_cast<DWORD>(left) : kPiece;
    if (!::ReadFile(g_held.get(), buffer.get(), want, &got, nullptr) || got == 0) return false;
    if (!piece(buffer.get(), got)) return false;
    left -= got;
  }
  return true;
}
