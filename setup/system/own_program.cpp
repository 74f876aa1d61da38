#include "system/own_program.h"

#include <windows.h>

#include <mutex>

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

bool ReadOwnProgramFile(std::vector<std::uint8_t>* bytes) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_held) return false;
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(g_held.get(), &size) || size.QuadPart <= 0 || size.QuadPart > 0x7FFFFFFF) return false;
  LARGE_INTEGER start = {};
  if (!::SetFilePointerEx(g_held.get(), start, nullptr, FILE_BEGIN)) return false;
  bytes->resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes->size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(bytes->size() - done < (1u << 20) ? bytes->size() - done : (1u << 20));
    if (!::ReadFile(g_held.get(), bytes->data() + done, want, &got, nullptr) || got == 0) return false;
    done += got;
  }
  return true;
}
