// CAlgorithmPMDJarnBar: the control bar ("PMD") of the Jarn PMD application.
//
// It takes its application by a run-time checked down-cast of the attached
// device, sets its flags (aerial mode, store and use reference), calls
// StartAcquisition and StopAcquisition. Its fields (SettingBinding.h) go by
// the application's accessor of each setting, which no "Get" or "Set"
// names (the gain's writes it straight to the polarimeter, variable 3.17,
// while automatic gain is off), so a cut is told as in every bar. The start, stop and sweep-rate edits
// are never sent: they show the sweep the acquisition uses, the
// instrument's fixed set-up, or while it runs the sweep a remote
// "StartAcquisition start,stop,rate" gave it. While the application
// acquires, each refresh appends the polarimeter's pending debug text to the
// log edit, which keeps its newest lines only.
//
// The words "Start" and "Stop" beside the picture buttons click them too. A
// Start the application refuses (not active, its polarimeter gone, an
// acquisition going on, a script's say) is told in a message box and the
// status bar and changes nothing. The set-up is greyed while the
// application acquires, whoever started it.
//
// When the attached device is not a CAlgorithmPMDJarn every handler leaves
// the application alone. GUI thread only.
#pragma once

#include <string>

#include "DeviceBarBase.h"

class CAlgorithmPMDJarn;
class CEditFormat;
class CImageToggleButton;
class QCheckBox;
class QPlainTextEdit;

namespace travo {
class UpDownControl;
}

class CAlgorithmPMDJarnBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CAlgorithmPMDJarnBar)

 public:
  static constexpr unsigned kTemplateId = 188;
  enum : unsigned {
    kIdWavelengthStart = 1029,
    kIdWavelengthStop = 1030,
    kIdSweepRate = 1031,
    kIdStart = 1032,
    kIdStop = 1033,
    kIdResolution = 1034,
    kIdStoreReference = 1052,
    kIdUseReference = 1053,
    kIdUseLambdaLog = 1072,
    kIdAerialMode = 1073,
    kIdCurrentGain = 1135,
    kIdAutoGain = 1136,
    kIdGainSpin = 1137,
    kIdLog = 1149,
  };
  // Pictures of Start and Stop (":/bitmaps/<n>").
  enum : unsigned { kImageStart = 170, kImageStop = 169 };

  explicit CAlgorithmPMDJarnBar(QWidget* parent = nullptr);
  ~CAlgorithmPMDJarnBar() override;

  // The attached device as the application; null when it is none.
  CAlgorithmPMDJarn* GetAlgorithm() const;

  bool OnInitDialog() override;
  // Hint 0, or 4 with the application: its state, gain and auto gain, the
  // polarimeter's debug text while acquiring, then the command-UI pass.
  void UpdateFromDevice(int value1, int hint, int value2) override;
  void RefreshFromDevice() override;
  // The four check members from (true) or to (false) the check boxes.
  bool UpdateData(bool saveAndValidate = true) override;

  void OnStart();
  void OnStop();
  void OnStoreReference();
  void OnUseReference();
  void OnResolutionLeft();
  void OnAutoGain();
  // The gain edit to the polarimeter (3.17) unless automatic gain is on.
  void SetGain();
  void OnGainSpin(int delta);
  void OnApply();
  // The controls bound to the application's members.
  static std::span<const travo::bar::Binding> Bindings();

  // The log as the instrument sent it ("\r\n" line ends), newest lines only.
  const std::string& GetLogText() const { return m_LogText; }

  // Controls.
  CEditFormat* m_editWavelengthStart = nullptr;
  CEditFormat* m_editWavelengthStop = nullptr;
  CEditFormat* m_editSweepRate = nullptr;
  CImageToggleButton* m_buttonStart = nullptr;
  CImageToggleButton* m_buttonStop = nullptr;
  QCheckBox* m_checkStoreReference = nullptr;
  QCheckBox* m_checkUseReference = nullptr;
  CEditFormat* m_editResolution = nullptr;
  QCheckBox* m_checkUseLambdaLog = nullptr;
  QCheckBox* m_checkAerialMode = nullptr;
  CEditFormat* m_editCurrentGain = nullptr;
  QCheckBox* m_checkAutoGain = nullptr;
  travo::UpDownControl* m_spinGain = nullptr;
  QPlainTextEdit* m_editLog = nullptr;

  // The members the four checks are exchanged with.
  int m_bStoreReference = 0;
  int m_bUseReference = 0;
  int m_bUseLambdaLog = 0;
  int m_bAerialMode = 0;

 protected:
  bool WritesBound(const travo::bar::Binding& binding) override;
  std::string KeptReason(const travo::bar::Binding& binding, const std::string& kept, const std::string& sent) override;

 private:
  void EnableSetup(bool enabled);
  // A Start the application cannot take now: `text` told in the status bar
  // and a box; the set-up enabled unless an acquisition goes on.
  void TellRefusedStart(const std::string& text);

  std::string m_LogText;
};
