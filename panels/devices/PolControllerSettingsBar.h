// The timing bars of the polarization controllers:
// - CPolControllerSettingsBar (class name "CPolControllerSettingsBar"): time
//   base, repetition rate, synchronization, hold-off, prescaler, sequence
//   length, "Load Sequence" and the Stabilize switch. The USB controller
//   shows it as "Settings", the DSP controller as "Sequence".
// - CPolControllerScrambleBar ("CPolControllerScrambleBar"): the same timing
//   controls and "Randomize", which uploads a random sequence of the
//   sequence length. The DSP controller shows it as "Scramble".
//
// Both work on the owning controller device (SetOwnerDevice; never owned)
// and its CDriverPolControllerGeneric directly, not through named
// properties. Every user change (an edit left, a list choice, a spin step,
// Apply) goes to the controller at once, which then plays its sequence
// (operating mode 32); the decisions are travo::SendControllerTiming and
// travo::ControllerTimingView (PolControllerSettingsLogic.h). Without an
// owning device or driver the handlers change only the bar's fields.
//
// GUI thread only.
#pragma once

#include <optional>
#include <string>

#include "ControllerBars.h"
#include "DeviceBarBase.h"
#include "PolControllerSettingsLogic.h"

class CDevicePolControllerGeneric;
class CDriverPolControllerGeneric;
class CEditFormat;
class QCheckBox;
class QComboBox;
class QPushButton;

namespace travo {
class UpDownControl;
}

// What both timing bars share.
class CPolControllerTimingBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNAMIC(CPolControllerTimingBar)

 public:
  enum : unsigned {
    kIdLoadSequence = 1011,
    kIdStabilize = 1021,
    kIdPrescaler = 1053,
    kIdRate = 1054,
    kIdHoldOff = 1055,
    kIdSeqLength = 1056,
    kIdTimeBase = 1129,
    kIdRateSpin = 1130,
    kIdPrescalerSpin = 1131,
    kIdSync = 1132,
    kIdHoldOffSpin = 1134,
    kIdSeqLengthSpin = 1135,
    kIdRandomize = 1222,
  };
  // The controls bound to the controller's settings.
  static std::span<const travo::bar::Binding> Bindings();

  ~CPolControllerTimingBar() override;

  // The owning controller (null: none yet). The device sets it right after
  // making the bar.
  void SetOwnerDevice(CDevicePolControllerGeneric* device) { m_pOwner = device; }
  CDevicePolControllerGeneric* GetOwnerDevice() const { return m_pOwner; }
  CDriverPolControllerGeneric* GetControllerDriver() const;

  // Prescaler 0, rate 5.000, hold-off 0.000, the lists filled ("Polarimeter
  // Clock"; sync "Polmet Oneshot" here, "Polmet Repeat" in the scrambling
  // bar), sequence length 0 and disabled, tool tips on.
  bool OnInitDialog() override;
  // 1011 "Upload Sequence", 1054 "Repetition Rate in kHz".
  std::optional<std::string> GetToolTipText(int controlId) const override;
  // Hint 4 with an owning device: the controller's timing shown (see
  // travo::ControllerTimingView).
  void UpdateFromDevice(int value1, int hint, int value2) override;

  // The fields as the controller gets them (edits clamped to their limits).
  travo::ControllerTimingFields ReadFields();
  // Writes the fields to the controller (travo::SendControllerTiming), shows
  // the rate it took, then UpdateFromDevice(0, 4, 0); a changed value the
  // controller refused is named with the reason in a message box.
  void SendTiming();
  // Reads the fields, sends them and gives Apply the focus.
  void ApplyTiming();

 protected:
  CPolControllerTimingBar(unsigned templateId, bool scrambleBar, QWidget* parent);
  // Sets the caption of the docking window to "Contr. #<id>".
  void ShowCaption();
  // Selects the list entry whose item data is `code`.
  static void SelectCode(QComboBox* list, int code);
  // A step of the up-down control beside `edit`, then `then`.
  void Spin(CEditFormat* edit, int delta, void (CPolControllerTimingBar::*then)());
  // The sequence-length edit lost the focus or was stepped.
  virtual void OnSequenceLength() = 0;

  // Keeps the controller's values as last shown, to tell a typed change.
  void NoteShown(const travo::ControllerTimingDisplay& shown);

  CDevicePolControllerGeneric* m_pOwner = nullptr;
  travo::ControllerTimingView m_view;
  travo::ControllerTimingDisplay m_Known;
  std::optional<travo::ControllerTimingFields> m_LastSent;
  bool m_bScrambleBar;
  CEditFormat* m_pPrescaler = nullptr;
  CEditFormat* m_pRate = nullptr;
  CEditFormat* m_pHoldOff = nullptr;
  CEditFormat* m_pSeqLength = nullptr;
  QComboBox* m_pTimeBase = nullptr;
  QComboBox* m_pSync = nullptr;
  travo::UpDownControl* m_pPrescalerSpin = nullptr;
  travo::UpDownControl* m_pRateSpin = nullptr;
  travo::UpDownControl* m_pHoldOffSpin = nullptr;
  travo::UpDownControl* m_pSeqLengthSpin = nullptr;
  // The settings bar's Stabilize check; null in the scrambling bar.
  QCheckBox* m_pStabilize = nullptr;
};

class CPolControllerSettingsBar : public CPolControllerTimingBar, public travo::IPolControllerSettingsBar {
  Q_OBJECT
  DECLARE_DYNCREATE(CPolControllerSettingsBar)

 public:
  static constexpr unsigned kTemplateId = 164;

  explicit CPolControllerSettingsBar(QWidget* parent = nullptr);
  ~CPolControllerSettingsBar() override;

  bool OnInitDialog() override;
  // Caption, stabilizer off, the controller's settings read, the fields
  // applied, Stabilize hidden, then the controller's values shown.
  void RefreshFromDevice() override;

  // travo::IPolControllerSettingsBar.
  void ApplySettings() override { ApplyTiming(); }
  void SendToController() override { SendTiming(); }
  void SetSequenceLength(int rows) override;

  // Load Sequence: a sequence file uploaded (travo::LoadControllerSequence),
  // its row count shown, then the timing sent.
  void OnLoadSequence();
  // Stabilize: the device's stabilizer on or off as the check says.
  void OnStabilize();

 protected:
  void OnSequenceLength() override { ApplyTiming(); }

 private:
  void ShowLoadSequenceByType();

  QPushButton* m_pLoadSequence = nullptr;
};

class CPolControllerScrambleBar : public CPolControllerTimingBar, public travo::IPolControllerScrambleBar {
  Q_OBJECT
  DECLARE_DYNCREATE(CPolControllerScrambleBar)

 public:
  static constexpr unsigned kTemplateId = 264;

  explicit CPolControllerScrambleBar(QWidget* parent = nullptr);
  ~CPolControllerScrambleBar() override;

  // Caption, stabilizer off, the timing sent, a random sequence uploaded,
  // then the controller's values shown.
  void RefreshFromDevice() override;

  // travo::IPolControllerScrambleBar. ApplyEditValue ("Randomize"): a random
  // sequence of the sequence length (at least 1) uploaded, then the timing
  // sent.
  void ApplyEditValue() override;
  void ApplySettings() override { ApplyTiming(); }

 protected:
  void OnSequenceLength() override { ApplyEditValue(); }

 private:
  QPushButton* m_pRandomize = nullptr;
};
