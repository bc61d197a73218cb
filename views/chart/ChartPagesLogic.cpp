#include "chart/ChartPagesLogic.h"

#include "MeasurementGeneric.h"
#include "MeasurementSeries.h"
#include "PropertyList.h"
#include "chart/XGraphModel.h"

namespace travo::chart {

std::string AxisRangeError(double xMin, double xMax, double yMin, double yMax) {
  // Written as "not greater" so that NaN fails too.
  if (!(xMax > xMin)) return "XMax must be greater then XMin.";
  if (!(yMax > yMin)) return "YMax must be greater then YMin.";
  return {};
}

void ApplyTypedRange(CXGraphAxis& axis, double min, double max) {
  axis.m_fMin = min;
  axis.m_fMax = max;
  axis.m_nScaleMode |= kModeHeld;
  // With auto scale on, UpdateScale would fit to the data and drop the
  // typed range; without it, it only makes the range usable.
  const bool autoScale = axis.GetAutoScale();
  axis.SetAutoScale(false);
  axis.UpdateScale();
  axis.SetAutoScale(autoScale);
}

CPropertyList* CommentList(CMeasurementSeries* series, CMeasurementGeneric* measurement) {
  if (series) return &series->GetProperties();
  if (measurement) return &measurement->GetProperties();
  return nullptr;
}

CommentTexts ReadCommentTexts(const CPropertyList& list) {
  return {list.GetStringEx("Title"), list.GetStringEx("Operator"), list.GetStringEx("Comment")};
}

void WriteCommentTexts(CPropertyList& list, const CommentTexts& texts) {
  list.SetString("Operator", texts.operatorName);
  list.SetString("Title", texts.title);
  list.SetString("Comment", texts.comment);
}

}  // namespace travo::chart
