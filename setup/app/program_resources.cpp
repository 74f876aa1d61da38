#include "app/program_resources.h"

#include "res/resource.h"
#include "system/work_folder.h"

std::optional<ResourceBytes> ProgramPackageResource(PackagePart part) {
  static_assert(IDR_EZP_SETUPDIR_STORE == IDR_EZP_SETUPDIR_INDEX + 1 && IDR_EZP_WINDIR_INDEX == IDR_EZP_SETUPDIR_INDEX + 2 &&
                    IDR_EZP_WINDIR_STORE == IDR_EZP_SETUPDIR_INDEX + 3,
                "the parts in order");
  HMODULE self = ::GetModuleHandleW(nullptr);
  const int id = IDR_EZP_SETUPDIR_INDEX + static_cast<int>(part);
  HRSRC found = ::FindResourceW(self, MAKEINTRESOURCEW(id), L"ezp");
  HGLOBAL loaded = found ? ::LoadResource(self, found) : nullptr;  // part of the image: nothing to free
  const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
  if (!bytes) return std::nullopt;
  return ResourceBytes{bytes, static_cast<std::uint32_t>(::SizeofResource(self, found))};
}

win32::UniqueIcon ProgramIcon(int size) {
  return win32::UniqueIcon(static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, size, size, 0)));
}

PackageFiles::PackageFiles() : paths_(MakePackageTempPaths(RunWorkFolder())) {}

const std::string& PackageFiles::PathOf(PackagePart part) const {
  switch (part) {
    case PackagePart::kSetupDirIndex: return paths_.setupIndex;
    case PackagePart::kSetupDirStore: return paths_.setupStore;
    case PackagePart::kWinDirIndex: return paths_.winIndex;
    case PackagePart::kWinDirStore: return paths_.winStore;
  }
  static const std::string none;
  return none;
}
