// CStokesWndOptions, CStokesWndMarker and CStokesWndMarkerArray.
#include "StokesWndOptions.h"

#include <new>
#include <stdexcept>

int CStokesWndMarkerArray::SetSize(int n) {
  if (n == GetSize() || (n < 0 && m_markers.empty())) return 0;
  std::vector<CStokesWndMarker>().swap(m_markers);
  if (n <= 0) return 0;
  try {
    m_markers.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    std::vector<CStokesWndMarker>().swap(m_markers);
    return kOutOfMemory;
  } catch (const std::length_error&) {
    std::vector<CStokesWndMarker>().swap(m_markers);
    return kOutOfMemory;
  }
  return 0;
}

CStokesWndMarker* CStokesWndMarkerArray::At(int i) {
  return i >= 0 && i < GetSize() ? &m_markers[static_cast<size_t>(i)] : nullptr;
}

const CStokesWndMarker* CStokesWndMarkerArray::At(int i) const {
  return i >= 0 && i < GetSize() ? &m_markers[static_cast<size_t>(i)] : nullptr;
}

int CStokesWndOptions::Reset() {
  Scale = 1.0;
  ShowValues = 1;
  DopFormat = "%.3f";
  StokesFormat = "%.3f";
  Title.clear();
  InfoSuffix.clear();
  ShowEllipse = 1;
  UseExternalPower = 0;
  ExternalPower = 0.0;
  PowerThreshold = 0.0;
  PowerUnit = kPowerDbm;
  PowerReference = 1.0;
  MarkTraceMode = kMarkEnd;
  PerLimit1 = -1.0;
  PerLimit1Label.clear();
  PerLimit2 = -1.0;
  PerLimit2Label.clear();
  ReferenceSop.Clear();
  ShowDopBar = 1;
  return Markers.SetSize(0);
}

CStokesWndOptions& CStokesWndOptions::Assign(const CStokesWndOptions& source) {
  if (&source == this) return *this;
  DopFormat = source.DopFormat;
  StokesFormat = source.StokesFormat;
  Title = source.Title;
  InfoSuffix = source.InfoSuffix;
  Scale = source.Scale;
  ShowValues = source.ShowValues;
  ShowEllipse = source.ShowEllipse;
  UseExternalPower = source.UseExternalPower;
  ExternalPower = source.ExternalPower;
  PowerUnit = source.PowerUnit;
  PowerReference = source.PowerReference;
  MarkTraceMode = source.MarkTraceMode;
  PerLimit1 = source.PerLimit1;
  PerLimit2 = source.PerLimit2;
  ReferenceSop.Assign(source.ReferenceSop);
  PerLimit1Label = source.PerLimit1Label;
  PerLimit2Label = source.PerLimit2Label;
  ShowDopBar = source.ShowDopBar;
  return *this;
}
