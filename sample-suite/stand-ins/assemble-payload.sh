#!/usr/bin/env bash
# The sample suite's files plus the stand-ins built for this flavour, as one payload folder.
# Usage: assemble-payload.sh SAMPLE_SUITE OUT_DIR STANDIN_EXE CERT_HELPER_EXE ZEVA_CORE_DLL
#                            JOURNALING_EXE RENDOVA_EXE WDSETUPAPI_DLL CONTROL_DLL UNINSTALL_EXE
#                            JOURNALING_X64_EXE CONTROL_X64_DLL
# The last two are the 64-bit builds of the journaling program and the control: DPInst64.exe and the
# 64-bit shell extension are 64-bit programs in every flavour's payload.
set -euo pipefail
suite=${1:?}; out=${2:?}; standin=${3:?}; helper=${4:?}; core=${5:?}
journaling=${6:?}; rendova=${7:?}; wdsetupapi=${8:?}; control=${9:?}; uninstall=${10:?}
journaling_x64=${11:?}; control_x64=${12:?}
rm -rf "$out"
mkdir -p "$out"
cp -r "$suite/setupdir" "$suite/windir" "$out/"
# Registry files and driver packages of the stand-ins.
cp -r "$suite/stand-ins/setupdir/." "$out/setupdir/"

for name in VantorShell VantorGui Update DeviceMonitor; do
  cp "$standin" "$out/setupdir/$name.exe"
done
cp "$helper" "$out/setupdir/CertHelper.exe"
cp "$core" "$out/setupdir/ZevaCore.dll"

# Outside programs the setup program starts and waits for, by folder. InstDrvZc.exe is in both: it
# runs from the system folder.
mkdir -p "$out/setupdir/woqiDriver/x64" "$out/setupdir/x64shell"
for name in KeyDeviceSer.exe WDMonitor34_zeva.exe MoAcess.exe InstDrvZc.exe; do
  cp "$journaling" "$out/windir/$name"
done
for name in Vista98setup.exe loginsetup0227.exe mhDrv35.EXE ImportRootCert.exe InstDrvZc.exe; do
  cp "$journaling" "$out/setupdir/$name"
done
cp "$journaling_x64" "$out/setupdir/woqiDriver/x64/DPInst64.exe"
cp "$rendova" "$out/setupdir/Rendova.exe"
cp "$uninstall" "$out/setupdir/uninstall.exe"
cp "$wdsetupapi" "$out/setupdir/woqiDriver/WDSetupAPI.dll"

# Controls registered with regsvr32. ZEVASOF.ocx is not here: the setup program only removes it.
for name in SBZevaEnAndSign.ocx ZEVASOF_SM2_OCX.ocx KoalCertCtl.ocx CertType.ocx CertAux.ocx CertOper.ocx \
            OstraneShell.dll; do
  cp "$control" "$out/setupdir/$name"
done
cp "$control_x64" "$out/setupdir/x64shell/OstraneShellx64.dll"
cp "$control" "$out/windir/hbzeva.dll"
touch "$out/.assembled"
