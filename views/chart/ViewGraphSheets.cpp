#include "chart/ViewGraphSheets.h"

#include "MeasurementGeneric.h"
#include "MeasurementSeries.h"
#include "chart/ViewGraph.h"
#include "services/AppCounters.h"
#include "sheets/DialogPropertyPages.h"
#include "sheets/PropertySheet.h"

namespace travo::chart {

int RunAxisPropertiesSheet(CViewGraph* view, int axisIndex) {
  (void)view;
  (void)axisIndex;
  return CPropertySheet::kIdCancel;
}

int RunMeasurementPropertiesSheet(QWidget* parent, CMeasurementGeneric* record, CMeasurementSeries* series) {
  (void)series;
  if (!record) return CPropertySheet::kIdCancel;
  CPropertySheet sheet(QStringLiteral("Measurement Properties"), parent);
  auto* properties = new CDialogPropertyPage;
  properties->SetPropertyList(&record->GetProperties());
  sheet.AddPage(properties);
  ScopedMessageBoxCount modal;
  return sheet.DoModal();
}

}  // namespace travo::chart
