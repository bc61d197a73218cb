// Path functions of the zip archive classes.
//
// Disk paths use '/' as separator. A leading drive ("C:") is recognised so
// that names stored by archivers on drive-letter systems are handled; on this
// platform such a name has no drive and is never extracted as one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The drive and folder part of a path with its trailing separator
// ("/a/" for "/a/b.txt", "C:/a/" for "C:/a/b.txt", "" for "b.txt").
std::string ZipFolderOfPath(const std::string& path);
// The file name without folder and extension ("b" for "/a/b.txt").
std::string ZipTitleOfPath(const std::string& path);
// The path without its drive, and without separators at the start of what
// is left ("a/b.txt" for "C:/a/b.txt" and for "//a/b.txt").
std::string ZipPathWithoutDrive(const std::string& path);
// The drive part ("C:" for "C:/a/b.txt"), empty when there is none.
std::string ZipDriveOfPath(const std::string& path);
// Whether the path lies on removable media that volumes could be spread
// over by changing disks. Linux mounts removable media as folders with no
// disk-change step, so this is always false and spanning over removable disks
// is reported as unsupported.
bool ZipIsRemovableDrive(const std::string& path);
// 0 nothing there, 1 a file (anything that is not a folder), -1 a folder.
int ZipPathKind(const std::string& path);
// True when the path is a folder that may be entered. Looks at the folder
// only; the process's current folder is never changed.
bool ZipCanEnterFolder(const std::string& path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool ZipCreateFolderPath(const std::string& path);
// True when a DOS attribute value marks a folder (bit 0x10).
bool ZipIsFolderAttribute(uint32_t attributes);

// The relative path under which an entry name is extracted: its parts joined
// with '/', "." parts dropped and ".." parts applied. Nothing when the name
// would leave the destination folder: an absolute name, a drive ("C:") or a
// ".." that climbs above the start. Both '/' and '\' count as separators, so
// a name cannot escape by the separator of another system.
std::optional<std::string> ZipContainedPath(const std::string& entryName);

// Entry names of archives from DOS-family systems are stored in the OEM code
// page 437; inside the program names are UTF-8. Characters that code page
// 437 cannot hold are stored as '?'; bytes that are not valid UTF-8 as well.
std::string ZipOemToUtf8(const std::string& oem);
std::string ZipUtf8ToOem(const std::string& utf8);
