// CAlgorithmPMDPostProcessBar: re-evaluates a stored swept PMD measurement
// with other evaluation settings (resolution, use of the reference,
// automatic resolution) without measuring again.
//
// The bar works on the measurement that the gallery device of the active
// view shows: a full PMD record (measurement type 3) that still carries its
// raw sweep ("SOPOutput" table or "SOPRawData"). Reprocessing runs a
// temporary PMD/PDL application over the record and copies the result into
// it; a record that does not carry its reference is evaluated with the
// reference saved beside the document's file ("<file>Ref.tvb"). A failure is
// reported and leaves the record as it was. The bar is application bar 0, made by class name at start-up; the
// application offers it freshly opened documents (SetDocument) and shows it
// when it takes one, while the setting "ModeShowPostProcessAutomatically"
// is on.
//
// GUI thread only: other threads' device events reach it through the
// application, which posts them to the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "DeviceBarBase.h"
#include "DocumentBar.h"

class CAlgorithmPDL;
class CDeviceGallery;
class CFormatCombo;
class CMeasurementGeneric;
class CMeasurementPMD;
class CXButtonXP;
class QCheckBox;

class CAlgorithmPMDPostProcessBar : public CDeviceBarBase, public travo::IDocumentBar {
  Q_OBJECT
  DECLARE_DYNCREATE(CAlgorithmPMDPostProcessBar)

 public:
  enum : unsigned {
    kTemplateId = 265,
    kIdDebug = 1115,
    kIdShowAutomatically = 1145,
    kIdUseReference = 1146,
    kIdAuto = 1147,
    kIdResolutionLabel = 1172,
    kIdResolution = 1175,
  };
  enum : int { kIconDebug = 306 };
  // The resolution list's first two entries stand for these values.
  static constexpr double kResolutionUnknown = -1.0;
  static constexpr double kResolutionHighest = 0.0;
  // Where a failed reprocess is logged when message boxes are off.
  static constexpr const char* kLogSource = "AlgorithmPMDPostprocessBar";
  static constexpr int kLogLine = 239;
  // The reference saved beside a measurement file ("<file>Ref.tvb").
  static constexpr const char* kReferenceCompanion = "Ref.tvb";

  explicit CAlgorithmPMDPostProcessBar(QWidget* parent = nullptr);
  ~CAlgorithmPMDPostProcessBar() override;

  // A stored document of kind 3 holding exactly one measurement, which
  // SetMeasurement accepts; false otherwise.
  bool SetDocument(CObject* document) override;
  // True for a CMeasurementPMD (or derived) of measurement type 3 that
  // carries the table "SOPOutput" or the sub-data "SOPRawData"; the bar then
  // keeps it (not owned) as its current measurement.
  bool SetMeasurement(CMeasurementGeneric* measurement);
  // The record SetMeasurement would take.
  static bool Reprocessable(CMeasurementGeneric* measurement);
  // True when the active window shows a document whose record the bar can
  // evaluate again.
  bool TakesActiveDocument() override;

  bool OnInitDialog() override;
  // Hints 0, 8 and 0x800: follow the gallery device of the active view, take
  // its measurement and show its evaluation settings.
  void UpdateFromDevice(int value1, int hint, int value2) override;

  // Re-evaluates the current measurement with the controls' settings.
  void Reprocess();
  // Runs the numeric engine's "TravoDebugPMD" script on the document.
  void MatlabDebug();
  void OnShowAutomatically();

  CMeasurementPMD* GetCurrentMeasurement() const { return m_pMeasurement; }
  CDeviceGallery* GetGalleryDevice() const { return m_pGallery; }
  const std::string& GetEvaluationPath() const { return m_EvaluationPath; }

  CFormatCombo* m_pResolution = nullptr;
  QCheckBox* m_pUseReference = nullptr;
  QCheckBox* m_pAuto = nullptr;
  QCheckBox* m_pShowAutomatically = nullptr;
  CXButtonXP* m_pDebug = nullptr;

 protected:
  // A fresh evaluator, not in the device list. Tests give their own.
  virtual std::unique_ptr<CAlgorithmPDL> CreateEvaluator();

 private:
  // Forgets a gallery device that left the device list; takes the gallery's
  // measurement and document path; disables the settings without one.
  void SelectCurrentMeasurement();
  void ReportFailure(const std::string& text);
  // True when the record holds its reference itself (an input table, or a
  // reference beside or inside its raw record).
  static bool CarriesReference(CMeasurementPMD& measurement);

  CDeviceGallery* m_pGallery = nullptr;       // not owned
  CMeasurementPMD* m_pMeasurement = nullptr;  // not owned
  std::string m_EvaluationPath;
  std::string m_DebugPath;
};
