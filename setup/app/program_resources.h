// What the program carries and where its packages go: the package resources, the icon, and the
// files of the run's working folder that the package parts are written to.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "engine/wizard_ops.h"
#include "text/setup_text.h"
#include "win32/owners.h"

// The package resources of this program (129 to 132).
std::optional<ResourceBytes> ProgramPackageResource(PackagePart part);

// The program's icon at size x size pixels.
win32::UniqueIcon ProgramIcon(int size);

// The package parts' files in the run's private working folder. Without one every path is empty
// and no file is written, rather than one going to whatever the current folder is.
class PackageFiles {
 public:
  PackageFiles();
  const std::string& PathOf(PackagePart part) const;

 private:
  const PackageTempPaths paths_;
};
