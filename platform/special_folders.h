// The Windows special folders that the program names, mapped onto the XDG folders of the user.
#pragma once

#include <string>

namespace vl {

// The Windows folder numbers (CSIDL values) by which the callers name the folders.
namespace csidl {
inline constexpr int kStartMenu = 0x0B;
inline constexpr int kPersonal = 0x05; // documents
inline constexpr int kFavorites = 0x06;
inline constexpr int kDrives = 0x11;
inline constexpr int kAppData = 0x1A;
inline constexpr int kInternetCache = 0x20;
inline constexpr int kLocalAppData = 0x1C;
inline constexpr int kCommonAppData = 0x23;
inline constexpr int kSystem = 0x25;
inline constexpr int kProgramFiles = 0x26;
inline constexpr int kMyPictures = 0x27;
inline constexpr int kProfile = 0x28;
inline constexpr int kProgramFilesX86 = 0x2A;
} // namespace csidl

// The folder's path without a trailing "/", or the empty text when the folder has no place here
// (the system folder, the favourites, the computer folder of the drives) or is unknown.
std::string SpecialFolderPath(int csidl);

// The user's home folder: $HOME, else the password database's entry; no trailing "/".
std::string HomeFolder();

} // namespace vl
