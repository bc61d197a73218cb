// Copying, comparing and deleting files between a PC folder and a volume of
// an instrument's flash file system, without windows: the flash page of the
// driver sheet (CVelkDriverPropertiesDialogPage3) runs its buttons through
// FlashTransfer and shows what it asks through IFlashView.
//
// - The instrument side is IInstrumentFileSystem (VelkInstrumentFileSystem
//   adapts a CVelkDriverGeneric); the PC side is IPcFolder (LocalPcFolder: a
//   folder on disk, files replaced atomically).
// - Every instrument operation takes the current volume; without one (the
//   volume list could not be read) nothing is sent to the instrument.
// - Names read from the instrument become PC file names only when
//   IsSafePcFileName accepts them, so an instrument cannot make us write
//   outside the folder.
// - A failed instrument read is reported and never written to the PC nor
//   counted as "identical"; a failed delete is reported.
// - Overwrite and delete questions answer OK (1), Cancel (2) or "Yes, All!"
//   (11, stop asking for the rest of this run).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CVelkDriverGeneric;

namespace travo {

// The longest file name the instrument's file system keeps.
inline constexpr size_t kMaxInstrumentFileName = 31;

// True when `name` (as the instrument lists it) may name a file inside a PC
// folder: not empty, at most 255 bytes, not "." or "..", and without '/',
// '\\', NUL or other control bytes (below 0x20, and 0x7F).
bool IsSafePcFileName(const std::string& name);

// done * 100 / total, kept within 0..100 (0 when total is not positive).
int TransferPercent(int done, int total);

class IInstrumentFileSystem {
 public:
  virtual ~IInstrumentFileSystem() = default;
  virtual bool IsConnected() = 0;
  // Each: 0 or the instrument's (driver's) error code.
  virtual int ListVolumes(std::vector<std::string>& names) = 0;
  virtual int ListFiles(const std::string& volume, std::vector<std::string>& names) = 0;
  // Total size, bytes used, free bytes of the SBSRAM, free bytes of the SDRAM.
  virtual int GetVolumeInfo(const std::string& volume, std::array<int, 4>& info) = 0;
  virtual int ReadFile(const std::string& volume, const std::string& name, std::vector<uint8_t>& data) = 0;
  // Replaces the file; a non-zero answer word of the instrument is a failure.
  virtual int WriteFile(const std::string& volume, const std::string& name, const std::vector<uint8_t>& data) = 0;
  virtual int DeleteFile(const std::string& volume, const std::string& name) = 0;
  virtual int GetFileSize(const std::string& volume, const std::string& name, int& size) = 0;
  virtual int GetFileChecksum(const std::string& volume, const std::string& name, uint16_t& checksum) = 0;
  virtual int FormatVolume(const std::string& volume) = 0;
  // The instrument's restart request.
  virtual int Reboot() = 0;
};

// The file-system operations of a Velk driver (not owned; null answers
// every request with 52, as a closed link does).
class VelkInstrumentFileSystem : public IInstrumentFileSystem {
 public:
  explicit VelkInstrumentFileSystem(CVelkDriverGeneric* driver) : m_driver(driver) {}
  void SetDriver(CVelkDriverGeneric* driver) { m_driver = driver; }

  bool IsConnected() override;
  int ListVolumes(std::vector<std::string>& names) override;
  int ListFiles(const std::string& volume, std::vector<std::string>& names) override;
  int GetVolumeInfo(const std::string& volume, std::array<int, 4>& info) override;
  int ReadFile(const std::string& volume, const std::string& name, std::vector<uint8_t>& data) override;
  int WriteFile(const std::string& volume, const std::string& name, const std::vector<uint8_t>& data) override;
  int DeleteFile(const std::string& volume, const std::string& name) override;
  int GetFileSize(const std::string& volume, const std::string& name, int& size) override;
  int GetFileChecksum(const std::string& volume, const std::string& name, uint16_t& checksum) override;
  int FormatVolume(const std::string& volume) override;
  int Reboot() override;

 private:
  CVelkDriverGeneric* m_driver;
};

class IPcFolder {
 public:
  virtual ~IPcFolder() = default;
  // The names of the files (no folders), in the order the folder lists them.
  virtual std::vector<std::string> List() = 0;
  virtual bool Exists(const std::string& name) = 0;
  // True with the whole file; false with `error` saying why.
  virtual bool Read(const std::string& name, std::vector<uint8_t>& data, std::string& error) = 0;
  // Replaces or creates the file so that it is either the old or the new
  // content, never a part.
  virtual bool Write(const std::string& name, const std::vector<uint8_t>& data, std::string& error) = 0;
};

// A folder on disk. Names that IsSafePcFileName refuses exist nowhere and
// are neither read nor written.
class LocalPcFolder : public IPcFolder {
 public:
  // Files larger than this are not read (the instrument's flash is smaller).
  static constexpr size_t kMaxFileBytes = 256u << 20;

  explicit LocalPcFolder(std::string folder = {}) : m_folder(std::move(folder)) {}
  void SetFolder(const std::string& folder) { m_folder = folder; }
  const std::string& Folder() const { return m_folder; }
  // The folder, a '/' where needed, and the name.
  std::string PathOf(const std::string& name) const;

  std::vector<std::string> List() override;
  bool Exists(const std::string& name) override;
  bool Read(const std::string& name, std::vector<uint8_t>& data, std::string& error) override;
  bool Write(const std::string& name, const std::vector<uint8_t>& data, std::string& error) override;

 private:
  std::string m_folder;
};

// What the transfers ask and tell the user.
class IFlashView {
 public:
  virtual ~IFlashView() = default;
  // The OK / Cancel / "Yes, All!" question: 1, 2 or 11.
  virtual int Confirm(const std::string& text) = 0;
  // A Yes/No question; true for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  virtual void Warning(const std::string& text) = 0;
  virtual void Information(const std::string& text) = 0;
  // The driver's error box: the title and the text of the code ("OK." for 0).
  virtual void DriverError(const std::string& title, int code) = 0;
  virtual void ProgressOpen() = 0;
  virtual void ProgressText(const std::string& text) = 0;
  virtual void ProgressPercent(int percent) = 0;
  virtual void ProgressClose() = 0;
};

class FlashTransfer {
 public:
  static constexpr int kConfirmOk = 1;
  static constexpr int kConfirmCancel = 2;
  static constexpr int kConfirmYesAll = 11;

  static constexpr const char* kOverwriteQuestion = "File already exists. Do you want to overwrite?";
  static constexpr const char* kNameTooLong = "Filename is too long for Flash File System!\\n Please rename file.";
  static constexpr const char* kUploadFailedTitle = "File Upload Failed";
  static constexpr const char* kFormatTitle = "FlashFSFormat";
  static constexpr const char* kNoVolume = "No DSP volume is available.";
  static constexpr const char* kComparing = "comparing file(s)";
  static constexpr const char* kAllIdentical = "All files are identical!";
  static constexpr const char* kFilesIdentical = "files are identical!";
  static constexpr const char* kFilesNotIdentical = "files are not identical!";

  // Result of a compare.
  enum class Verdict { nothing, identical, different };

  FlashTransfer(IInstrumentFileSystem& instrument, IPcFolder& pc, IFlashView& view)
      : m_instrument(instrument), m_pc(pc), m_view(view) {}

  void SetVolume(const std::string& volume) { m_volume = volume; }
  const std::string& Volume() const { return m_volume; }

  // "<<": the instrument files to the PC folder, in the order given. Files
  // that cannot be read or named on the PC are reported and skipped; Cancel
  // at an overwrite question ends the run. The number of files written.
  int Download(const std::vector<std::string>& names);

  // ">>": the PC files to the current volume while none fails; `existing`
  // holds the volume's names (asked about before they are replaced). A name
  // over 31 characters ends the run before anything of it is written; a
  // failed write ends it with the driver's error box. 0 when every file was
  // written (or the user ended the run), else the failure's code (-1 for a
  // PC file that could not be read, -2 for a name too long, -3 without a
  // volume).
  int Upload(const std::vector<std::string>& names, const std::vector<std::string>& existing);

  // "==": the full byte contents of the selected files. More than one file
  // on a side walks the larger selection (the instrument's when equal) and
  // reports every missing, unreadable or differing file, then a summary;
  // otherwise the one pair (a side without selection takes the other's
  // name). `Errors()` counts the failures of the last compare.
  Verdict Compare(const std::vector<std::string>& pcNames, const std::vector<std::string>& instrumentNames);
  int Errors() const { return m_errors; }

  // "Delete": the files from the last to the first, each asked about until
  // "Yes, All!"; Cancel ends the run; a failed delete is reported and the
  // run goes on. The number deleted.
  int Delete(const std::vector<std::string>& names);

  // "Format": asks, formats the current volume and shows the result. The
  // result, or -1 when nothing was done.
  int Format();

  // The instrument's CRC-16 of a file of the current volume.
  int Checksum(const std::string& name, uint16_t& checksum);

 private:
  enum class Answer { write, skip, cancel };
  // The overwrite question unless "Yes, All!" was answered in this run.
  Answer AskOverwrite(bool& yesAll);
  bool HasVolume();
  // Both contents read; a failure is reported and counted.
  bool ReadInstrument(const std::string& name, std::vector<uint8_t>& data);
  bool ReadPc(const std::string& name, std::vector<uint8_t>& data);

  IInstrumentFileSystem& m_instrument;
  IPcFolder& m_pc;
  IFlashView& m_view;
  std::string m_volume;
  int m_errors = 0;
};

}  // namespace travo
