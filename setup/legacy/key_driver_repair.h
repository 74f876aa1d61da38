// Maintenance of the USB-key driver packages: clears away what earlier driver installations left in
// the Windows inf store and drivers folder, and pre-installs fresh packages through the key maker's
// library WDSetupAPI.dll.
#pragma once

#include <string>

// How the maintenance ended. It shows nothing itself: the installer tells the person.
enum class KeyDriverRepair {
  kDone,                 // every step ran and the Zhongchao driver was copied
  kNoLibrary,            // WDSetupAPI.dll or one of its functions is missing: nothing was done
  kMinghuaNotPreinstalled,    // "明华驱动程序预安装失败！": Watchdata and Zhongchao were not done
  kWatchdataNotPreinstalled,  // no message; Zhongchao was not done
  kZhongchaoNotCopied,        // "中钞驱动程序复制失败！"
};
const char* DescribeKeyDriverRepair(KeyDriverRepair result);

// The message the person sees for a result, "" for none.
const char* KeyDriverRepairMessage(KeyDriverRepair result);
// The caption of those messages.
inline constexpr char kKeyDriverRepairCaption[] = "Zeva数字证书客户端软件检测和修复程序";

// toolFolder holds the makers' tools (the system folder), packageFolder the driver folders
// "woqiDriver", "minghuaDriver" and "zcDriver" (the install folder); both end with a separator.
// The vendor tools are waited for without a limit, as their uninstallers may take their time.
KeyDriverRepair RepairKeyDrivers(const std::string& toolFolder, const std::string& packageFolder);

// Deletes the oem*.inf files of infFolder (and their .pnf twins) that name one of the key hardware
// ids in 8-bit text; unreadable and empty files stay.
void PurgeKeyOemInfs(const std::string& infFolder);
