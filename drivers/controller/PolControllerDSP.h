// CDriverPolControllerDSP: the driver of the maker's DSP polarization
// controllers (KX-3, KX-8, KX-10, KX-4, KX-5, KX-6, KX-7, KX-12), Velk
// instruments with a polarimeter module beside the controller.
//
// It is a CVelkDriverGeneric that also implements the controller interface
// (CDriverPolControllerGeneric, reached with dynamic_cast). It keeps a cache
// of the controller's settings; every setter stores the value and writes the
// instrument variable behind it (4.x), which marks the cache stale, and every
// getter re-reads all settings first when the cache is stale. Channel values
// are radians (full scale 2 pi) and go out all at once. Sequences are
// uploaded as datagrams; the stored waveplate sequence lives in the
// application settings, section "PolController", each float kept as an
// integer setting of the same bit pattern.
//
// Two closed-loop routines use a polarimeter: MeasureWithPolarimeter reads
// one raw sample, AdjustPolarization re-randomises the controller until its
// output meets at least three of the six axis states of the sphere.
//
// Mode codes (interface -> hardware 4.6.0): 0..6 and unknown codes -> 0
// (off); 7, 8 -> 2 (sequence, after uploading the stored sequence); 10 -> 1
// (random); 32 -> 2; 33 -> 8 (reload, leaves the cached code alone).
//
// In emulation nothing is sent: the setters keep their values in the cache,
// where the getters find them, and the controller starts at 1550 nm.
#pragma once

#include <string>
#include <vector>

#include "PolControllerGeneric.h"
#include "VelkDriverGeneric.h"

class CDriverPolControllerDSP : public CVelkDriverGeneric, public CDriverPolControllerGeneric {
  DECLARE_DYNCREATE(CDriverPolControllerDSP)

 public:
  // --- Result codes of this class (the base's and the instrument's pass
  // through).
  static constexpr int kOutOfRange = 13;  // channel index, or an answer longer than the cache
  static constexpr int kDataNotReady = 1540;
  static constexpr int kNoUsableData = 1551;
  static constexpr int kMaxChannels = 16;
  // Stored sequences with more cells than this count as no sequence, and
  // none that large is written.
  static constexpr long long kMaxStoredCells = 1000000;
  static constexpr const char* kSettingsSection = "PolController";

  // Created by name: emulation as the application's "EmulationMode" says.
  CDriverPolControllerDSP();
  explicit CDriverPolControllerDSP(int emulation);
  ~CDriverPolControllerDSP() override;
  CDriverPolControllerDSP(const CDriverPolControllerDSP&) = delete;
  CDriverPolControllerDSP& operator=(const CDriverPolControllerDSP&) = delete;

  // --- Overrides of the driver base.
  int Connect() override;
  int Disconnect() override;
  int Lock() override;
  void Unlock() override;
  // Empties `lines`, then one line per setting, each read fresh and ended by
  // CR LF; nothing while disconnected.
  int DumpState(std::vector<std::string>& lines) override;
  // The base's read, then the controller's settings (0.2.0, 4.x, 2.15.0)
  // and the scrambling mode; overrides both bases' ReadSettings.
  int ReadSettings() override;

  // --- Operations this class adds, in slot order.
  virtual int GetStatusWord(int* word);
  virtual int SetDriftCompensation(int on);
  virtual int SetOversamplingAuto(int on);
  // One raw 16-bit sample of the polarimeter module, of the last row in
  // `column`; *value = -1 when there is none.
  virtual int MeasureWithPolarimeter(int* value, int column);

  // Starts (1) or stops (0) the polarization stabilizer at the held
  // wavelength.
  int SetStabilizer(int on);

  // --- The controller interface.
  int SetScramblingMode(int mode) override;
  int QueryScramblingMode(int* mode) override;
  int GetScramblingMode(int* mode) override;
  int SetSeqLength(int length) override;
  int GetSeqLength(int* length) override;
  int SetRepetitionRate(float kHz) override;
  int GetRepetitionRate(float* kHz) override;
  int SetSynchronization(int mode) override;
  int GetSynchronization(int* mode) override;
  // The time bases (variable 4.8.0): its timer, the polarimeter's clock, an
  // external clock. Another code is refused (64) and nothing is sent.
  static constexpr int kTimeBaseTimer = 0;
  static constexpr int kTimeBaseExternal = 2;
  int SetTimeBase(int base) override;
  int GetTimeBase(int* base) override;
  int SetConfig(int flags) override;
  int GetConfig(int* flags) override;
  int SetPrescaler(int prescaler) override;
  int GetPrescaler(int* prescaler) override;
  int SetHoldOff(int microseconds) override;
  int GetHoldOff(int* microseconds) override;
  int SetTimerShift(int shift) override;
  int GetTimerShift(int* shift) override;
  int SetOversampling(int count, int automatic) override;
  int GetOversampling(int* count) override;
  // Writes 4.7.0 and 4.9.0; values outside 0..1 and 0..2 give 64.
  int SetSyncParam(int synchronization, int startTrigger) override;
  int GetChannelCount() override;
  float GetMaxRetardation() override;
  int SetChannelValue(int channel, float value) override;
  int ReadChannelValues(float* values) override;
  int WriteSequenceBlock(const short* dacValues, int columns, int rows) override;
  int SetChannelValues(const float* values) override;
  int WriteChannelBlock(const float* values, int channels, int rows) override;
  int WriteWaveplateBlock(const float* orientation, const float* retardation, int columns, int rows) override;
  int LoadSequence(int* rows, int* columns, float** orientation, float** retardation) override;
  int SaveSequence(int rows, int columns, const float* orientation, const float* retardation) override;
  int AdjustPolarization(CVelkDriverPolarimeter* polarimeter) override;
  // The serial number.
  std::string GetIdString() override;
  // 3 when `flag` is nonzero, else 2.
  int GetModeCode(int flag) override;

  // The wavelength an emulated controller starts at (nm).
  static constexpr float kEmulatedWavelengthNm = 1550.0f;

  // --- Cache, for callers that show it.
  float GetWavelength() const { return m_Wavelength; }
  void SetWavelength(float nm) { m_Wavelength = nm; }
  const float* GetCachedChannelValues() const { return m_ChannelValues; }

 private:
  // Stores `value` in `member`; outside emulation also writes the variable
  // 4.`id`.0 (the write marks the cache stale).
  int SetCachedInt(int& member, int id, int value);
  // Reads the settings when the cache is stale; then `value` is written.
  template <typename T>
  int GetCached(const T& member, T* value);
  // Sends the cached channel values (class 4 command 5).
  int SendChannelValues();
  // The retardation a stored sequence has when none was given.
  static float DefaultRetardation(int column);
  void AddModels();
  // Sets or clears one bit of the configuration flags; writes only a change.
  int SetConfigBit(int bit, int on);
  // The channel count, within the cache.
  int ChannelsInCache() const;
  // AdjustPolarization's read of the polarimeter's acquisition: 0, an error,
  // or 1551 when it gave no usable data.
  int ReadAdjustment(CVelkDriverPolarimeter& polarimeter);
  // How many of the six axis states the rows after the middle come near.
  static int CountReferencesFound(CVelkDriverPolarimeter& polarimeter);

  // --- Members (the settings cache).
  int m_ChannelCount = 5;
  float m_Wavelength = 1100.0f;
  int m_SeqLength = 12;
  float m_RepetitionRate = 0.0f;
  int m_ScramblingMode = 0;
  int m_Synchronization = 0;
  int m_TimeBase = 0;
  int m_SeqStartTrigger = 0;
  int m_Config = 0;
  int m_Prescaler = 0;
  int m_HoldOff = 100;
  int m_TimerShift = 0;
  int m_StatusWord = 0;
  int m_Oversampling = 0;
  float m_ChannelValues[kMaxChannels] = {};
};
