#include "AlgorithmPMDPostProcessBar.h"

#include <QCheckBox>
#include <QLabel>
#include <algorithm>
#include <cmath>

#include "AlgorithmPDL.h"
#include "BarControls.h"
#include "DeviceGallery.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "NumericEngine.h"
#include "PMDResolutions.h"
#include "RecordExport.h"
#include "StoredDoc.h"
#include "VelkDriverDll.h"
#include "buttons/XButtonXP.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"

IMPLEMENT_DYNCREATE(CAlgorithmPMDPostProcessBar, CDeviceBarBase)

namespace {

using travo::PlaceControl;

// "Use Reference" shows a third state for a record that does not say; a
// click always leads to a definite answer: checked, then unchecked.
class ReferenceCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void nextCheckState() override { setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked); }
};

// The evaluation settings are plain members of the application; setting them
// here skips what their named properties would start (a re-evaluation of the
// empty sweep, device events).
struct EvaluatorSettings : CAlgorithmPDL {
  static void Apply(CAlgorithmPDL& evaluator, double resolution, bool useReference, bool autoResolution) {
    evaluator.*(&EvaluatorSettings::m_Resolution) = resolution;
    evaluator.*(&EvaluatorSettings::m_bUseReference) = useReference ? 1 : 0;
    evaluator.*(&EvaluatorSettings::m_bAutoResolution) = autoResolution ? 1 : 0;
    // A fresh evaluator has no step: the range check would "change" it to
    // its least and tell the user so, of a step nobody typed. A record that
    // carries its own step still sets it.
    double& step = evaluator.*(&EvaluatorSettings::m_WavelengthStep);
    if (!(step >= kLeastStep)) step = kLeastStep;
  }
  static constexpr double kLeastStep = 0.001;
};

}  // namespace

CAlgorithmPMDPostProcessBar::CAlgorithmPMDPostProcessBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  resize(330, 130);
  PlaceControl(new QLabel(QStringLiteral("Resolution (nm):"), this), kIdResolutionLabel, QRect(8, 10, 100, 20));
  m_pResolution = PlaceControl(new CFormatCombo("%.3f", this), kIdResolution, QRect(112, 8, 90, 22));
  m_pResolution->setMaxVisibleItems(16);
  m_pUseReference = PlaceControl(new ReferenceCheckBox(QStringLiteral("Use Reference"), this), kIdUseReference,
                                 QRect(8, 38, 110, 20));
  m_pUseReference->setTristate(true);
  m_pAuto = PlaceControl(new QCheckBox(QStringLiteral("Auto"), this), kIdAuto, QRect(130, 38, 70, 20));
  m_pShowAutomatically =
      PlaceControl(new QCheckBox(QStringLiteral("Show this box automatically when opening TVB file"), this),
                   kIdShowAutomatically, QRect(8, 66, 316, 20));
  m_pDebug = PlaceControl(new CXButtonXP(QStringLiteral("Debug"), this), kIdDebug, QRect(8, 96, 72, 24));

  MapNotification(kIdResolution, kSelChange, [this] { Reprocess(); });
  MapCommand(kIdUseReference, [this] { Reprocess(); });
  MapCommand(kIdAuto, [this] { Reprocess(); });
  MapCommand(kIdShowAutomatically, [this] { OnShowAutomatically(); });
  MapCommand(kIdDebug, [this] { MatlabDebug(); });
}

CAlgorithmPMDPostProcessBar::~CAlgorithmPMDPostProcessBar() = default;

std::unique_ptr<CAlgorithmPDL> CAlgorithmPMDPostProcessBar::CreateEvaluator() {
  return std::make_unique<CAlgorithmPDL>();
}

bool CAlgorithmPMDPostProcessBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  m_pDebug->SetIcon(kIconDebug);
  m_pDebug->setVisible(travo::AppEnvironment().GetDebugSwitch());
  m_pResolution->ResetItems();
  m_pResolution->AddValueText(kResolutionUnknown, "Unknown");
  m_pResolution->AddValueText(kResolutionHighest, "Highest");
  for (double resolution : travo::kPMDResolutions) m_pResolution->AddValue(resolution);
  m_pShowAutomatically->setChecked(travo::AppDocuments().GetPostProcessingFlag());
  UpdateFromDevice(0, 0, 0);
  UpdateData(false);
  return true;
}

bool CAlgorithmPMDPostProcessBar::SetDocument(CObject* document) {
  auto* stored = DynamicDowncast<CStoredDoc>(document);
  const travo::records::RecordKind* kind = stored ? stored->KindRow() : nullptr;
  if (!kind || kind->content != travo::records::Content::kFullPmd) return false;
  CMeasurementSeries* series = stored->GetSeries();
  if (series->GetCount() != 1) return false;
  return SetMeasurement(series->GetAt(0));
}

bool CAlgorithmPMDPostProcessBar::Reprocessable(CMeasurementGeneric* measurement) {
  const travo::records::RecordKind* kind = measurement ? travo::records::KindOfRecord(*measurement) : nullptr;
  if (!kind || kind->content != travo::records::Content::kFullPmd) return false;
  return measurement->FindSubTable("SOPOutput") || measurement->FindSubData("SOPRawData");
}

bool CAlgorithmPMDPostProcessBar::SetMeasurement(CMeasurementGeneric* measurement) {
  if (!Reprocessable(measurement)) return false;
  m_pMeasurement = static_cast<CMeasurementPMD*>(measurement);
  return true;
}

bool CAlgorithmPMDPostProcessBar::TakesActiveDocument() {
  auto* gallery = DynamicDowncast<CDeviceGallery>(travo::AppDocuments().GetActiveViewDevice());
  return gallery && Reprocessable(gallery->GetCurrentMeasurement(-1));
}

void CAlgorithmPMDPostProcessBar::SelectCurrentMeasurement() {
  if (m_pGallery && travo::AppDevices().GetDeviceIndex(m_pGallery, nullptr) < 0) m_pGallery = nullptr;
  bool accepted = false;
  if (m_pGallery) {
    CMeasurementGeneric* measurement = m_pGallery->GetCurrentMeasurement(-1);
    CStoredDoc* document = m_pGallery->GetMeasurement();
    m_EvaluationPath = m_DebugPath = document ? document->GetPathName() : std::string();
    // The record the view shows, of a document of one record or of several.
    accepted = SetMeasurement(measurement);
  }
  if (!accepted) {
    m_pMeasurement = nullptr;
    m_EvaluationPath.clear();
    m_pResolution->setEnabled(false);
    m_pUseReference->setEnabled(false);
  }
}

void CAlgorithmPMDPostProcessBar::UpdateFromDevice(int, int hint, int) {
  if (hint != travo::kDeviceEventRefresh && hint != travo::kDeviceEventDocumentsChanged &&
      hint != travo::kDeviceEventViewActivated)
    return;
  if (auto* gallery = DynamicDowncast<CDeviceGallery>(travo::AppDocuments().GetActiveViewDevice()))
    m_pGallery = gallery;
  SelectCurrentMeasurement();
  if (!m_pMeasurement) return;
  m_pResolution->setEnabled(true);
  m_pUseReference->setEnabled(true);
  const CPropertyList& properties = m_pMeasurement->GetProperties();
  double resolution = properties.GetDouble("Resolution", kResolutionUnknown);
  if (!std::isfinite(resolution)) resolution = kResolutionUnknown;
  m_pResolution->SelectNearest(resolution);
  const int useReference = properties.GetInt("UseRefFlag", -1);
  if (useReference == 0)
    m_pUseReference->setCheckState(Qt::Unchecked);
  else if (useReference == 1)
    m_pUseReference->setCheckState(Qt::Checked);
  else
    m_pUseReference->setCheckState(Qt::PartiallyChecked);
  const bool autoResolution = properties.GetInt("AutoResolution", 0) != 0;
  m_pAuto->setChecked(autoResolution);
  m_pResolution->setEnabled(!autoResolution);
}

void CAlgorithmPMDPostProcessBar::Reprocess() {
  SelectCurrentMeasurement();
  if (!m_pMeasurement) return;
  // "Unknown" (negative) evaluates at the highest resolution; only a full
  // check counts as using the reference.
  const double resolution = std::max(m_pResolution->GetValue(), kResolutionHighest);
  const bool useReference = m_pUseReference->checkState() == Qt::Checked;
  const bool autoResolution = m_pAuto->isChecked();

  std::unique_ptr<CAlgorithmPDL> evaluator = CreateEvaluator();
  if (!evaluator) return;
  EvaluatorSettings::Apply(*evaluator, resolution, useReference, autoResolution);
  // A record that does not carry its reference is evaluated with the one
  // saved beside its document; none there is no error.
  if (!m_EvaluationPath.empty() && !CarriesReference(*m_pMeasurement)) {
    CMeasurementSOP reference;
    if (evaluator->LoadReference(&reference, m_EvaluationPath + kReferenceCompanion) == 0)
      evaluator->NewSOPDataSet(reference);
  }
  // The record as it is in memory: a document never saved, or one with
  // changes not saved yet, is evaluated as the user sees it.
  int status = evaluator->EvaluateMeasurement(*m_pMeasurement);
  if (status == 0) status = evaluator->GetEvaluation().GetStatus();
  CMeasurementPMD& result = evaluator->GetResultMeasurement();
  if (status != 0) {
    const std::string& why = evaluator->GetEvaluation().GetFailureText();
    ReportFailure(why.empty() ? VelkErrorConvertString(status, 1) : "The measurement could not be evaluated. " + why);
    return;
  }
  // A load that evaluated nothing would wipe the record.
  if (result.GetRowCount() <= 0) {
    ReportFailure("The measurement could not be evaluated.");
    return;
  }
  m_pMeasurement->CopyFrom(result, 0);
  evaluator.reset();
  // The document now holds a result its file does not: it asks before it
  // closes, as any other change does.
  if (CStoredDoc* document = m_pGallery ? m_pGallery->GetMeasurement() : nullptr) document->SetModifiedFlag(true);
  if (m_pGallery) m_pGallery->AttachDocument(m_pGallery->GetMeasurement());
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventDocumentsChanged, 0);
  UpdateFromDevice(0, 0x800, 0);
}

bool CAlgorithmPMDPostProcessBar::CarriesReference(CMeasurementPMD& measurement) {
  if (measurement.FindSubTable("SOPInput") || DynamicDowncast<CMeasurementSOP>(measurement.FindSubData("SOPReference")))
    return true;
  CMeasurementGeneric* raw = measurement.FindSubData("SOPRawData");
  return raw && DynamicDowncast<CMeasurementSOP>(raw->FindSubData("SOPReference"));
}

void CAlgorithmPMDPostProcessBar::ReportFailure(const std::string& text) {
  if (travo::AppEnvironment().InteractivePrompts())
    travo::AppCounters().AppMessageBox(text, 0);
  else
    travo::AppLog().LogInfoCustomer(text, kLogSource, kLogLine);
}

void CAlgorithmPMDPostProcessBar::MatlabDebug() {
  if (!travo::EngineQuotable(m_DebugPath)) {
    ReportFailure("The file name holds a line break, which the numeric engine cannot take.");
    return;
  }
  travo::NumericEngineSession engine;
  if (!engine) return;
  engine->EvalString(travo::StrFormat("global Filename;Filename='%s';", travo::EngineQuoted(m_DebugPath).c_str()));
  engine->EvalString("TravoDebugPMD;");
}

void CAlgorithmPMDPostProcessBar::OnShowAutomatically() {
  travo::AppDocuments().SetPostProcessingFlag(m_pShowAutomatically->isChecked());
}
