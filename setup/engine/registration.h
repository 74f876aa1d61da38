// Tying the deployed files into Windows: the machine Path, registry files, controls, provider paths,
// the uninstall entry and the certificate-extension program.
#pragma once

#include <string>

// How the install folder fared on the machine Path.
enum class PathChange {
  kAdded,         // appended as one more entry; running programs were told
  kAlreadyNamed,  // an entry names it already (in any letter case, with a variable, ...)
  kNoPath,        // no Path value, an empty one, one that is not text, or one too long to read whole
  kTooLong,       // the Path with the folder would not fit: left as it was
  kCannotWrite,   // the value could not be written: left as it was
};
const char* DescribePathChange(PathChange change);

// Step 17: adds the install folder (which ends with a separator) to the machine Path, written back as
// REG_EXPAND_SZ as Windows keeps it. Never writes a value it could not read whole.
PathChange AddInstallFolderToPath(const std::string& installFolder);

// Step 23: imports the suite's registry files, registers its controls, corrects the provider paths,
// unregisters and deletes the older control and writes the uninstall entry, in that fixed order.
// installedBytes: the size of the installed files, for the uninstall entry.
void RegisterComponents(const std::string& installFolder, const std::string& systemFolder,
                        unsigned long long installedBytes);

// When Windows is not on drive C, the drive letter of the cryptographic providers' file paths is
// made the system's. Only values that begin with a drive letter are rewritten.
void FixProviderDriveLetters();
void FixProviderDriveLetters(char systemDrive);

// The suite's uninstall entry under HKEY_LOCAL_MACHINE.
inline constexpr char kSuiteUninstallKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEVA数字证书客户端软件";

// The uninstall entry of the suite: the four values the original entry has, in their order, and what
// inventory tools and Programs and Features read besides. UninstallString is quoted (a path with
// spaces, unquoted, lets Windows try "C:\Program.exe" first); DisplayIcon has no doubled separator;
// InstallDate is today's local date (yyyymmdd); EstimatedSize is installedBytes in KiB, rounded up.
void WriteUninstallEntry(const std::string& installFolder, unsigned long long installedBytes);

// How the certificate-extension program's confirmation went.
enum class CertExtension {
  kNotStarted,  // "Rendova.exe" could not be started: nothing to wait for
  kClicked,     // its "操作提示" window came and its button was clicked
  kNoButton,    // it started, but no window with the button came within 20 s
};
// Step 24: starts "Rendova.exe" from the install folder and answers its confirmation window.
CertExtension StartCertExtensionControl(const std::string& installFolder);
