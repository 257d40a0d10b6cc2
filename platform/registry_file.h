// The read-only stand-in for the Windows registry: a key file whose sections are key paths such as
// [HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Vistaloom_is1] and whose
// lines are name=value.
#pragma once

#include <string>

namespace vl {

// $VISTALOOM_REGISTRY_FILE when set and not empty, else /etc/xdg/Quazelworks/registry.ini.
std::string RegistryKeyFilePath();

// The value `valueName` under `keyPath` below HKEY_LOCAL_MACHINE ("SOFTWARE\...", with or without a
// leading backslash). Key and value names are compared without regard to ASCII case, as the
// registry does. A missing file, section or value reads as the empty text.
std::string ReadMachineRegistryString(const std::string& keyPath, const std::string& valueName);

} // namespace vl
