#include "win32/machine_lock.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>

#include "win32/wide_text.h"

namespace win32 {

namespace {

// Owned by the Administrators group; SYSTEM and administrators may do everything, nobody else
// anything.
constexpr char kLockSecurity[] = "O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";
constexpr char kLockAccess[] = "D:P(A;;GA;;;SY)(A;;GA;;;BA)";

// A security descriptor made from text, freed when it goes.
struct Security {
  explicit Security(const char* text) {
    PSECURITY_DESCRIPTOR made = nullptr;
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(Wide(text).c_str(), SDDL_REVISION_1, &made, nullptr)) {
      memory.reset(made);
    }
    attributes.lpSecurityDescriptor = memory.get();
  }
  UniqueLocalMemory memory;
  SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// Whether SYSTEM or the Administrators group owns the object: only a program of an administrator
// can have made it so.
bool OwnedByAdministrators(HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR held = nullptr;
  if (::GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &held) != ERROR_SUCCESS) {
    return false;
  }
  UniqueLocalMemory free_later(held);
  return owner && (::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(owner, WinLocalSystemSid));
}

std::string Format(const char* format, const std::string& what, unsigned long value) {
  char line[512];
  std::snprintf(line, sizeof line, format, what.c_str(), value);
  return line;
}

}  // namespace

std::string MachineLockMutexName(const char* name) { return std::string("Global\\") + name; }

std::string MachineLockFilePath(const char* name) {
  std::string path = SystemFolder(::GetSystemWindowsDirectoryW);
  if (path.empty()) return std::string();
  if (path.back() != '\\') path += '\\';
  return path + name + ".lock";
}

MachineLock TakeMachineLock(const char* name) {
  MachineLock lock;
  const std::string mutex_name = MachineLockMutexName(name);

  // The mutex. A process that may not name the Administrators group as owner (not elevated) still
  // makes it, owned by whoever it runs as.
  bool squatted = false;
  {
    Security owned(kLockSecurity);
    ::SetLastError(ERROR_SUCCESS);
    lock.mutex.reset(::CreateMutexW(&owned.attributes, FALSE, Wide(mutex_name).c_str()));
    if (!lock.mutex && ::GetLastError() == ERROR_INVALID_OWNER) {
      Security open(kLockAccess);
      ::SetLastError(ERROR_SUCCESS);
      lock.mutex.reset(::CreateMutexW(&open.attributes, FALSE, Wide(mutex_name).c_str()));
    }
  }
  const DWORD mutex_error = ::GetLastError();
  if (lock.mutex && mutex_error == ERROR_ALREADY_EXISTS) {
    if (OwnedByAdministrators(lock.mutex.get())) {
      lock.mutex.reset();
      lock.state = MachineLockState::kAnotherCopy;
      return lock;
    }
    lock.mutex.reset();
    squatted = true;
    lock.note = Format("\"%s\" was made by a program that is not an administrator's: it does not count", mutex_name, 0);
  } else if (!lock.mutex) {
    // Only an object of that name that shuts administrators out is refused to them.
    squatted = mutex_error == ERROR_ACCESS_DENIED || mutex_error == ERROR_INVALID_HANDLE;
    lock.note = Format(squatted ? "\"%s\" is taken by an object that is not a copy of this program (error %lu): it does "
                                  "not count"
                                : "\"%s\" could not be made: error %lu",
                       mutex_name, mutex_error);
  }

  // The file. A sharing violation is another copy holding it.
  const std::string path = MachineLockFilePath(name);
  if (!path.empty()) {
    Security open(kLockAccess);
    // The file stays when it is let go. One removed on closing would stay behind, pending its
    // removal, while anybody (every user may open it for its attributes) kept a handle to it, and
    // nobody could open it until then.
    lock.file.reset(::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, &open.attributes, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!lock.file) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_SHARING_VIOLATION) {
        lock.mutex.reset();
        lock.state = MachineLockState::kAnotherCopy;
        return lock;
      }
      if (!lock.note.empty()) lock.note += "; ";
      lock.note += Format("\"%s\" could not be made: error %lu", path, error);
    }
  }
  lock.state = lock.mutex || lock.file || squatted ? MachineLockState::kHeld : MachineLockState::kFailed;
  return lock;
}

}  // namespace win32
