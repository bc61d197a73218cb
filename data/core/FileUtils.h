// Paths, special folders, temporary files, directory listings, whole-file
// rewrites, in-memory serialization and small text-output chores. Stateless.
//
// Paths use '/'; the path functions also accept '\\' as a separator, so
// paths written the old way still split correctly. Folders that these
// functions find end in '/'.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CFile;
class CObject;

// --- Paths and folders -------------------------------------------------------

// $TMPDIR (when set) or /tmp, with a trailing '/'.
std::string GetTempFolder();
// Creates a new empty file named <folder>/<prefix>XXXXXX.tmp (the Xs made
// unique) and returns its path; empty when it cannot be created.
std::string MakeTempFileName(const std::string& folder, const std::string& prefix);
// The user's desktop and documents folders, from the XDG user-dirs file
// ($XDG_CONFIG_HOME/user-dirs.dirs, XDG_DESKTOP_DIR / XDG_DOCUMENTS_DIR),
// else $HOME/Desktop and $HOME/Documents; empty when there is no home.
std::string GetDesktopFolder();
std::string GetMyDocumentsFolder();
// The folder for application data shared by the programs of this system:
// $XDG_DATA_HOME, else $HOME/.local/share; empty when there is no home.
// Ordinary users have no writable machine-wide folder on Linux, so this is
// the user's own data folder.
std::string GetCommonAppDataFolder();

// The part behind the last separator; empty when the path ends in one.
std::string GetFileNameOfPath(const std::string& path);
// The path without its last component and without the separator before it,
// except at a root ("/a" gives "/", "C:\a" gives "C:\"); "a" gives "".
std::string GetFolderOfPath(const std::string& path);
// The name of the folder that holds the path's last item: the file-name part
// is cut off, then every trailing separator, and the file-name part of what
// remains is returned. For a path ending in a separator that is the last
// folder's name.
std::string GetLastPathComponent(const std::string& path);
// The text before the last dot; the last dot and everything behind it go to
// `extension`. Without a dot, or when the last dot is the first character,
// the whole text is returned and `extension` is empty. Folders are searched
// too ("/a.b/file" gives "/a" and ".b/file").
std::string SplitExtension(const std::string& name, std::string& extension);

// True when the path names something that can be opened for reading and is
// not a folder.
bool FileExists(const std::string& path);
// The file's length; -1 when it cannot be opened for reading or its length
// does not fit in 32 signed bits.
int32_t GetFileSize(const std::string& path);

// Result codes of ShellOpenFile other than success (which is above 32).
enum : int {
  kShellOpenOutOfResources = 0,
  kShellOpenFileNotFound = 2,
  kShellOpenPathNotFound = 3,
  kShellOpenNoAssociation = 31,  // no program to open files with (xdg-open missing)
  kShellOpenStarted = 42,
};
// Opens the file with the desktop's program for it (xdg-open), started in
// `folder` (the current folder when empty) without waiting for it.
// kShellOpenStarted (> 32) once the program runs, else one of the codes above.
int ShellOpenFile(const std::string& file, const std::string& folder);

// The command line that opens `file` in a text editor: the desktop's default
// program for plain text (the "text/plain" entry of the mimeapps.list files,
// then the Exec line of that desktop entry) unless it needs a terminal, else
// the first of the usual desktop text editors found on the PATH. Empty when
// there is none.
std::vector<std::string> TextEditorCommand(const std::string& file);
// Opens the file in a text editor (TextEditorCommand), started in `folder`
// (the current folder when empty) without waiting for it, so that a template
// is edited rather than shown by whatever program its type is bound to.
// Without a text editor the desktop's program for the file (ShellOpenFile).
// Codes as ShellOpenFile.
int OpenInTextEditor(const std::string& file, const std::string& folder);

// --- Listing and deleting ----------------------------------------------------

// Empties `names`, then appends the bare names of the entries matching the
// pattern, in the order the folder lists them. Only the last component may
// hold the wildcards '*' and '?'; names match without regard to case, and a
// pattern ending in ".*" also matches names without extension ("*.*" matches
// everything). "." and ".." are never listed; folders only with
// includeFolders, other entries only with includeFiles. Returns 0.
int ListFiles(const std::string& pattern, std::vector<std::string>& names, int includeFiles, int includeFolders);
// Deletes every file (not folder) matching folder + pattern; folder ends in a
// separator. Failures are ignored. Returns 0.
int DeleteMatchingFiles(const std::string& folder, const std::string& pattern);

// --- Whole-file rewrite --------------------------------------------------------

// Cuts bytes off the front of a file and keeps its tail: a negative amount
// drops -amount bytes, a zero or positive amount keeps the last `amount`
// bytes. The tail is saved as every whole file is (travo::WriteFileAtomically:
// a temporary file beside it, which then replaces the file).
// Returns 1 when the file is as wanted (also when nothing had to be cut), 0 on
// failure; on failure the file is untouched and no work file is left.
int TruncateFileFront(const std::string& path, int32_t amount);

// --- Strings and arrays ----------------------------------------------------------

// Replaces every occurrence of `search` (searching on behind each inserted
// replacement) and returns the number of replacements. An empty search text
// replaces nothing.
int ReplaceAllCount(std::string& text, const std::string& search, const std::string& replacement);
// Index of the first element equal to `text`, -1 when none; byte comparison,
// or without regard to ASCII case when `ignoreCase` is non-zero.
int FindStringInArray(const std::vector<std::string>& array, const std::string& text, int ignoreCase);
// Sorts by byte comparison, descending when `descending` is non-zero.
void SortStrings(std::vector<std::string>& array, int descending);

// The operations of a report-style list control that FillListControl uses.
class IReportListControl {
 public:
  virtual ~IReportListControl() = default;
  virtual void DeleteAllItems() = 0;
  // False when there is no such column.
  virtual bool DeleteColumn(int column) = 0;
  virtual int GetColumnCount() const = 0;
  // A left-aligned column of the given width in pixels; returns its index.
  virtual int InsertColumn(int column, const std::string& heading, int width) = 0;
  // A new row with the text of its first column; returns its index.
  virtual int InsertItem(int row, const std::string& text) = 0;
  virtual void SetItemText(int row, int column, const std::string& text) = 0;
  // Width of the control's client area in pixels.
  virtual int GetClientWidth() const = 0;
};
// Rebuilds the list: one column per header, each the client width divided by
// the column count; the cells fill the rows in row order (cell (r, c) is
// element r x columns + c; cells that do not fill a whole row are left out).
// Returns 0, or 17 without touching the control when there is no header.
int FillListControl(IReportListControl& list, const std::vector<std::string>& headers,
                    const std::vector<std::string>& cells);

// Formats the value with the printf format, replaces every '.' of the result
// by `decimalChar` and writes it to the stream.
void WriteNumberWithDecimalChar(FILE* stream, const char* format, double value, char decimalChar);

// --- In-memory serialization -----------------------------------------------------

// Runs the object's Serialize into memory and puts the bytes into `bytes`.
// Returns 0; exceptions of Serialize pass to the caller.
int SerializeToBytes(CObject& object, std::vector<uint8_t>& bytes);
// Loads the object with its Serialize from the buffer, which stays the
// caller's and is not changed. Returns 0; exceptions of Serialize (such as
// end of file) pass to the caller.
int SerializeFromBuffer(const uint8_t* buffer, size_t length, CObject& object);
int SerializeFromBytes(const std::vector<uint8_t>& bytes, CObject& object);
// Seeks the file to its start and returns the new position.
uint64_t SeekFileToStart(CFile& file);
