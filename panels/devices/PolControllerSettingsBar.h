// The timing bars of the polarization controllers:
// - CPolControllerSettingsBar (class name "CPolControllerSettingsBar"): time
//   base, repetition rate, synchronization, hold-off, prescaler, sequence
//   length, "Load Sequence" and the Stabilize switch. The USB controller
//   shows it as "Settings", the DSP controller as "Sequence".
// - CPolControllerScrambleBar ("CPolControllerScrambleBar"): the same timing
//   controls and "Randomize", which uploads a random sequence of the
//   sequence length. The DSP controller shows it as "Scramble".
//
// Both work on the owning controller device (SetOwnerDevice; never owned).
// Their edits and lists are bound to the controller's timing settings
// (Bindings()), which the device declares with their accessors
// (CDevicePolControllerGeneric::AddTimingSettings): the base's loop shows,
// cuts, tells and writes them by the road a script's "Get"/"Set" takes, so
// both meet the same rule (a timer rate of 0 or less is 1 kHz; the hold-off
// is held in whole microseconds). A user's change (an edit left, a list
// choice, a spin step, Apply) writes what the user changed, in the
// controller's order, and leaves the controller playing its sequence
// (operating mode 32); what the controller keeps is shown, and a value it
// keeps otherwise is told. When the controller itself asks the bars to
// apply (after a remote "Set", a sequence upload, the bar shown), nothing
// typed is written: the later action wins by the base's rule. A controller
// that keeps no timing (the USB controller) answers none of them: those
// fields are greyed and never written. Without an owning device or driver
// the handlers change only the bar's fields.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "ControllerBars.h"
#include "DeviceBarBase.h"
#include "PolControllerSettingsLogic.h"

class CDevicePolControllerGeneric;
class CDriverPolControllerGeneric;
class CEditFormat;
class CFormatCombo;
class QCheckBox;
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
  ~CPolControllerTimingBar() override;

  // The owning controller (null: none yet), also the device whose settings
  // the bound fields show. The device sets it right after making the bar.
  void SetOwnerDevice(CDevicePolControllerGeneric* device);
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

  // Writes nothing typed (typed: the user's changes, through the binding
  // loop in the controller's order: rate with the timer, time base,
  // synchronization, hold-off, prescaler, and the scrambling bar's sequence
  // length, which gets a random sequence of it), then plays the sequence
  // (operating mode 32) and shows what the controller holds.
  void SendTiming(bool typed = false);
  // The user's action: sends what the user changed and gives Apply the
  // focus.
  void ApplyTiming();

 protected:
  CPolControllerTimingBar(unsigned templateId, bool scrambleBar, QWidget* parent);
  // Sets the caption of the docking window to "Contr. #<id>".
  void ShowCaption();
  // A step of the up-down control beside `edit`, then `then`.
  void Spin(CEditFormat* edit, int delta, void (CPolControllerTimingBar::*then)());
  // The sequence-length edit lost the focus or was stepped.
  virtual void OnSequenceLength() = 0;
  // A random sequence of the length the controller holds (else the one the
  // field shows), 1 to 65535 points, uploaded: what plays a length.
  void UploadRandomSequence();

  // The rate goes to the controller only with the timer picked; a field
  // whose setting the controller does not have is never written.
  bool WritesBound(const travo::bar::Binding& binding) override;
  std::string KeptReason(const travo::bar::Binding& binding, const std::string& kept, const std::string& sent) override;

  CDevicePolControllerGeneric* m_pOwner = nullptr;
  travo::ControllerTimingView m_view;
  bool m_bScrambleBar;
  // The bound controls whose setting the controller gave no value of at
  // the last refresh: disabled, never written.
  std::set<unsigned> m_unanswered;
  CEditFormat* m_pPrescaler = nullptr;
  CEditFormat* m_pRate = nullptr;
  CEditFormat* m_pHoldOff = nullptr;
  CEditFormat* m_pSeqLength = nullptr;
  CFormatCombo* m_pTimeBase = nullptr;
  CFormatCombo* m_pSync = nullptr;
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
  // The controls bound to the controller's settings (the sequence length
  // only shown: Load Sequence sets it).
  static std::span<const travo::bar::Binding> Bindings();

  explicit CPolControllerSettingsBar(QWidget* parent = nullptr);
  ~CPolControllerSettingsBar() override;

  bool OnInitDialog() override;
  // Caption, stabilizer off, the controller's settings read, the fields
  // applied, Stabilize hidden, then the controller's values shown.
  void RefreshFromDevice() override;

  // travo::IPolControllerSettingsBar: the controller's own requests (after
  // a remote "Set" or an upload). Nothing typed is written and the focus
  // stays where the user has it.
  void ApplySettings() override { SendTiming(); }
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
  // The controls bound to the controller's settings (the sequence length is
  // the random sequence's).
  static std::span<const travo::bar::Binding> Bindings();

  explicit CPolControllerScrambleBar(QWidget* parent = nullptr);
  ~CPolControllerScrambleBar() override;

  // Caption, stabilizer off, the timing sent, a random sequence uploaded,
  // then the controller's values shown.
  void RefreshFromDevice() override;

  // travo::IPolControllerScrambleBar, the controller's own requests (its
  // remote "Randomize" and "Set SeqLength"): a random sequence of the length
  // the controller holds (at least 1) uploaded, then the timing sent;
  // nothing typed is written.
  void ApplyEditValue() override { Randomize(false); }
  void ApplySettings() override { SendTiming(); }
  // Randomize, the sequence length left or stepped: a length the user
  // changed is written first (cut to its range and told), as "Set
  // SeqLength" writes it; then a random sequence of the length held is
  // uploaded, which is this bar's action, and the user's other changes are
  // sent.
  void OnRandomize() { Randomize(true); }

 protected:
  void OnSequenceLength() override { OnRandomize(); }

 private:
  void Randomize(bool typed);

  QPushButton* m_pRandomize = nullptr;
};
