#include "engine/prepare_packages.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "package/ezp_lzma.h"
#include "res/resource.h"
#include "text/setup_text.h"

namespace {

void ReportDamage(WizardOps& wizard, int code) {
  wizard.NoteDamagedPackage();
  wizard.ShowMessage(CorruptPackageMessage(code), nullptr, MB_ICONERROR);
}

// Decodes one package resource into *decoded and writes it to target for the record, printing the
// unpacker's line on failure. Only the decoded bytes are ever used, never the file.
bool UnpackResource(int id, const std::string& target, std::vector<std::uint8_t>* decoded) {
  HMODULE self = ::GetModuleHandleA(nullptr);
  HRSRC found = ::FindResourceA(self, MAKEINTRESOURCEA(id), "ezp");
  HGLOBAL loaded = found ? ::LoadResource(self, found) : nullptr;  // part of the image: nothing to free
  const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
  if (!bytes) return false;
  EzpStatus status = UnpackEzpResource(bytes, ::SizeofResource(self, found), target, decoded);
  if (status == EzpStatus::kCannotWrite) {
    std::printf("Open DesFile ERR:%s\n", target.c_str());
    std::fflush(stdout);
  } else if (status != EzpStatus::kOk) {
    std::printf("LzmaUncompress:%d\n", EzpLzmaErrorNumber(status));
    std::fflush(stdout);
  }
  return status == EzpStatus::kOk;
}

}  // namespace

void PreparePackages(WizardOps& wizard, EzpIndex& setupIndex, EzpIndex& winIndex) {
  const struct {
    int id;
    std::string path;
  } resources[] = {
      {IDR_EZP_SETUPDIR_INDEX, wizard.SetupIndexPath()},
      {IDR_EZP_SETUPDIR_STORE, wizard.SetupStorePath()},
      {IDR_EZP_WINDIR_INDEX, wizard.WinIndexPath()},
      {IDR_EZP_WINDIR_STORE, wizard.WinStorePath()},
  };
  std::vector<std::uint8_t> decoded[4];
  bool unpacked[4];
  for (int code = 0; code < 4; ++code) {
    unpacked[code] = UnpackResource(resources[code].id, resources[code].path, &decoded[code]);
    if (!unpacked[code]) ReportDamage(wizard, code);
  }
  // Index and store come from this program's own resources, held in memory; nothing is read back
  // from the temporary folder, where another program could have changed the files.
  auto load = [&](int index_code, const std::string& path, EzpIndex& index) {
    if (!unpacked[index_code] || !unpacked[index_code + 1]) return false;
    auto store = std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded[index_code + 1]));
    return LoadEzpIndexFromMemory(decoded[index_code].data(), decoded[index_code].size(), path, store, index) ==
           EzpStatus::kOk;
  };
  if (!load(0, wizard.SetupIndexPath(), setupIndex)) ReportDamage(wizard, 4);
  if (!load(2, wizard.WinIndexPath(), winIndex)) ReportDamage(wizard, 5);
}
