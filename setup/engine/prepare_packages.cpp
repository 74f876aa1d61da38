#include "engine/prepare_packages.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "package/ezp_lzma.h"
#include "system/setup_log.h"
#include "text/setup_text.h"

namespace {

const char* const kPartNames[kPackagePartCount] = {"setupdir index", "setupdir store", "windir index",
                                                    "windir store"};

void ReportDamage(InstallRun& run, int code) {
  SetupLog("damaged package: code %d", code);
  run.outcome.damagedPackage = true;
  run.wizard.ShowMessage(Question::kDamagedPackage, CorruptPackageMessage(code), nullptr, MB_ICONERROR);
}

// One resource into memory, and its file in the run's working folder for the record. False (with the
// diagnostic line) when it cannot be decoded, and then *decoded is empty. A file that cannot be
// written is only a line in the record: the package is decoded and checked in memory, never read back.
bool Unpack(InstallRun& run, PackagePart part, std::vector<std::uint8_t>* decoded) {
  const char* partName = kPartNames[static_cast<int>(part)];
  std::optional<ResourceBytes> resource = run.wizard.PackageResource(part);
  if (!resource) {
    SetupLog("%s: the program holds no such resource", partName);
    return false;
  }
  const std::string path = run.wizard.PackagePath(part);
  EzpStatus status = UnpackEzpResource(resource->data, resource->size, path, decoded);
  char line[300];
  if (status == EzpStatus::kOk) {
    SetupLog("%s: %lu bytes unpacked to %lu bytes, written to \"%s\"", partName,
             static_cast<unsigned long>(resource->size), static_cast<unsigned long>(decoded->size()), path.c_str());
    return true;
  }
  if (status == EzpStatus::kCannotWrite) {
    SetupLog("%s: %lu bytes unpacked to %lu bytes; its file could not be written to \"%s\", which changes nothing "
             "else",
             partName, static_cast<unsigned long>(resource->size), static_cast<unsigned long>(decoded->size()),
             path.c_str());
    std::snprintf(line, sizeof line, "Open DesFile ERR:%s\n", path.c_str());
    run.wizard.WriteDiagnostic(line);
    return true;
  }
  SetupLog("%s: %s (\"%s\")", partName, DescribeEzpStatus(status), path.c_str());
  std::snprintf(line, sizeof line, "LzmaUncompress:%d\n", EzpLzmaErrorNumber(status));
  run.wizard.WriteDiagnostic(line);
  return false;
}

// Loads one package's index from its decoded parts; false when a part is missing or the index
// is refused.
bool LoadPackage(InstallRun& run, PackagePart indexPart, bool haveIndex, std::vector<std::uint8_t>& index,
                 bool haveStore, std::vector<std::uint8_t>& store, EzpIndex* loaded) {
  if (!haveIndex || !haveStore) return false;
  const char* packageName = indexPart == PackagePart::kSetupDirIndex ? "setupdir" : "windir";
  auto storeBytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(store));
  // The index's name only carries the format's ".ezpi" rule: the entries read the store in memory. A
  // run without a file for it still names it.
  std::string indexName = run.wizard.PackagePath(indexPart);
  if (indexName.empty()) indexName = std::string(packageName) + ".ezpi";
  EzpStatus status = LoadEzpIndexFromMemory(index.data(), index.size(), indexName, storeBytes, *loaded);
  if (status != EzpStatus::kOk) {
    SetupLog("%s package refused: %s", packageName, DescribeEzpStatus(status));
    return false;
  }
  SetupLog("%s package: %lu entries; each is checked against its digest as it is written", packageName,
           static_cast<unsigned long>(loaded->size()));
  return true;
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
