#include "chart/ViewGraphSheets.h"

#include "DeviceUi.h"
#include "MeasurementGeneric.h"
#include "MeasurementSeries.h"
#include "chart/AxisScalingDialog.h"
#include "chart/DialogComment.h"
#include "chart/ViewGraph.h"
#include "chart/XGraph.h"
#include "services/AppCounters.h"
#include "sheets/DialogPropertyPages.h"
#include "sheets/PropertySheet.h"

namespace travo::chart {

int RunAxisPropertiesSheet(CViewGraph* view, int axisIndex) {
  if (!view || !view->GetChart()) return CPropertySheet::kIdCancel;
  CPropertySheet sheet(QStringLiteral("Axis Properties"), view);
  sheet.AddPage(new CAxisScalingDialog(view->GetChart(), axisIndex));
  ScopedMessageBoxCount modal;
  return sheet.DoModal();
}

int RunMeasurementPropertiesSheet(QWidget* parent, MeasurementPropertiesSheet& request) {
  CPropertySheet sheet(QString::fromStdString(request.caption), parent);
  if (request.comment) {
    auto* comment = new CDialogComment;
    comment->SetPropertyList(request.comment);
    sheet.AddPage(comment);
  }
  if (request.checkBoxes) {
    auto* display = new CDialogPropertyCheckBox;
    display->SetPropertyList(request.checkBoxes);
    sheet.AddPage(display);
  }
  if (request.properties) {
    auto* properties = new CDialogPropertyPage;
    properties->SetPropertyList(request.properties);
    sheet.AddPage(properties);
  }
  if (sheet.GetPageCount() == 0) return CPropertySheet::kIdCancel;
  if (request.onApply) QObject::connect(&sheet, &CPropertySheet::applied, &sheet, request.onApply);
  ScopedMessageBoxCount modal;
  return sheet.DoModal();
}

int RunMeasurementPropertiesSheet(QWidget* parent, CMeasurementGeneric* record, CMeasurementSeries* series,
                                  const std::function<void()>& onApply) {
  if (!record) return CPropertySheet::kIdCancel;
  CPropertySheet sheet(QStringLiteral("Measurement Properties"), parent);
  sheet.AddPage(new CDialogComment(series, series ? nullptr : record));
  auto* properties = new CDialogPropertyPage;
  properties->SetPropertyList(&record->GetProperties());
  sheet.AddPage(properties);
  if (onApply) QObject::connect(&sheet, &CPropertySheet::applied, &sheet, onApply);
  ScopedMessageBoxCount modal;
  return sheet.DoModal();
}

}  // namespace travo::chart
