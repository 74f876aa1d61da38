// The USB-key hardware ids whose old driver packages the installer clears away, and the test that
// finds them in an .inf file. Portable.
#pragma once

#include <cstddef>
#include <cstdint>

// In the order of the removal calls and of the scan.
inline constexpr const char* kKeyHardwareIds[] = {
    "USB\\VID_04B4&PID_1234",  // Minghua
    "USB\\VID_6513&PID_0089",  // Watchdata
    "USB\\VID_163C&PID_0101",  // Watchdata
    "USB\\VID_163C&PID_0620",  // Watchdata
};
inline constexpr std::size_t kKeyHardwareIdCount = sizeof kKeyHardwareIds / sizeof kKeyHardwareIds[0];

// Whether the bytes of an .inf file name one of the ids, in any letter case. The bytes are taken as
// runs separated by NUL bytes and an id must stand whole inside one run, so an id in 8-bit text is
// found (also after a NUL) and one in UTF-16 text, where every other byte is a NUL, never is.
bool InfNamesKeyHardwareId(const std::uint8_t* data, std::size_t size);
