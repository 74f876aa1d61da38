#include "engine/prepare_packages.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "package/ezp_lzma.h"
#include "text/setup_text.h"

namespace {

void ReportDamage(InstallRun& run, int code) {
  run.outcome.damagedPackage = true;
  run.wizard.ShowMessage(CorruptPackageMessage(code), nullptr, MB_ICONERROR);
}

// One resource into memory and its temporary file; false (with the diagnostic line) when either
// failed, and then *decoded is empty.
bool Unpack(InstallRun& run, PackagePart part, std::vector<std::uint8_t>* decoded) {
  std::optional<ResourceBytes> resource = run.wizard.PackageResource(part);
  if (!resource) return false;
  const std::string path = run.wizard.PackagePath(part);
  EzpStatus status = UnpackEzpResource(resource->data, resource->size, path, decoded);
  if (status == EzpStatus::kOk) return true;
  char line[300];
  if (status == EzpStatus::kCannotWrite) {
    std::snprintf(line, sizeof line, "Open DesFile ERR:%s\n", path.c_str());
  } else {
    std::snprintf(line, sizeof line, "LzmaUncompress:%d\n", EzpLzmaErrorNumber(status));
  }
  run.wizard.WriteDiagnostic(line);
  return false;
}

// Loads one package's index from its decoded parts; false when a part is missing or the index
// is refused.
bool LoadPackage(InstallRun& run, PackagePart indexPart, bool haveIndex, std::vector<std::uint8_t>& index,
                 bool haveStore, std::vector<std::uint8_t>& store, EzpIndex* loaded) {
  if (!haveIndex || !haveStore) return false;
  auto storeBytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(store));
  return LoadEzpIndexFromMemory(index.data(), index.size(), run.wizard.PackagePath(indexPart), storeBytes, *loaded) ==
         EzpStatus::kOk;
}

}  // namespace

void PreparePackages(InstallRun& run) {
  std::vector<std::uint8_t> parts[kPackagePartCount];
  bool unpacked[kPackagePartCount] = {};
  for (int code = 0; code < kPackagePartCount; ++code) {
    unpacked[code] = Unpack(run, static_cast<PackagePart>(code), &parts[code]);
    if (!unpacked[code]) ReportDamage(run, code);
  }
  if (!LoadPackage(run, PackagePart::kSetupDirIndex, unpacked[0], parts[0], unpacked[1], parts[1], &run.setupIndex)) {
    ReportDamage(run, 4);
  }
  if (!LoadPackage(run, PackagePart::kWinDirIndex, unpacked[2], parts[2], unpacked[3], parts[3], &run.winIndex)) {
    ReportDamage(run, 5);
  }
}
