// Where Travo's files live. Files that belong "next to the program" are in
// the program folder; everything a user's run writes is in that user's own
// folders, so the installation itself stays read-only.
//
// Every folder returned ends in '/'. The per-user folders are created on
// demand (with any missing parents) with mode 0700; when that fails the
// path is still returned and the error shows when a file there is opened.
#pragma once

#include <string>

namespace travo {

// `path` with a '/' at its end; an empty path stays empty.
std::string WithSlash(std::string path);

// $TRAVO_HOME when set and not empty, else the folder of the running
// executable (/proc/self/exe). Empty only if neither can be found.
std::string ProgramFolder();

// The user's home folder: $HOME, else the password entry; empty when neither
// names one.
std::string HomeFolder();

// <base>/travo/ where <base> is $XDG_CONFIG_HOME, $XDG_STATE_HOME or
// $XDG_DATA_HOME, or their standard defaults $HOME/.config,
// $HOME/.local/state and $HOME/.local/share. A relative XDG value is ignored,
// as the XDG rules ask. The home folder is $HOME, else the password entry.
std::string UserConfigFolder();
std::string UserStateFolder();
std::string UserDataFolder();

// The folder for data that the program keeps for the whole machine (the
// settings files, report settings, instrument data). Linux has no folder that
// every user may write, so it is $TRAVO_COMMON_DATA when that is set to an
// absolute path (a site points it at a shared folder), else the user's own
// UserDataFolder(). Created on demand (mode 0700 for the user's folder, the
// existing mode for a shared one); the path is returned even when that fails.
std::string GetCommonAppDataFolder();

// $XDG_RUNTIME_DIR/travo/, or /tmp/travo-<uid>/ when XDG_RUNTIME_DIR is not
// set (or not absolute). Lock files live here, so the folder must be the
// user's own: it is created 0700, and an existing one that is not a real
// folder (a symbolic link, say) or that belongs to another user is refused.
// A folder of ours with looser permissions is tightened to 0700.
// Refusal or failure gives the empty string.
std::string UserRuntimeFolder();

// Creates `path` and its missing parents with `mode`. True when it is a
// folder afterwards.
bool MakeFolders(const std::string& path, unsigned mode = 0700);

// Why nothing can be written in `folder`, made with its missing parents
// (`mode`) first: the system's words for the cause ("Read-only file
// system", "Permission denied", "Not a directory"), found by making a file
// there and removing it again. Empty when that works.
std::string FolderWriteProblem(const std::string& folder, unsigned mode = 0700);

// Why a folder that does not exist cannot be made: the cause the nearest
// folder above it that exists gives for a write ("Read-only file system"),
// or empty when none is found.
std::string MissingFolderCause(const std::string& folder);

}  // namespace travo
