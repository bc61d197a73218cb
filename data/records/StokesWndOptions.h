// The display options of a Poincare-sphere window and its markers.
//
// CStokesWndOptions says how a sphere window shows its data: number formats,
// texts, zoom, optional elements, the power display, the highlighted trace
// point, the markers and the PER limits of the polar PER display. Every
// sphere window embeds one as its default; devices and measurement
// applications that feed a window keep their own and hand it over (the
// record stays theirs and must outlive the window's use of it).
//
// Markers live in a CStokesWndMarkerArray whose size is set before every
// marker is filled: SetSize keeps the markers only when the size does not
// change, any other size starts from default markers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "StokesVector.h"

// One marker on the sphere: a direction with a circle around it.
class CStokesWndMarker {
 public:
  // Flag bits.
  static constexpr int kRings = 0x1;       // also rings at 1/4, 1/2 and 3/4 of Radius
  static constexpr int kHidden = 0x2;      // not drawn at all
  static constexpr int kCircleOnly = 0x4;  // no vector and dot

  CStokesWndMarker() = default;
  virtual ~CStokesWndMarker() = default;
  CStokesWndMarker(const CStokesWndMarker&) = default;
  CStokesWndMarker& operator=(const CStokesWndMarker&) = default;

  CSOPObject Sop;        // direction s1, s2, s3 (power: S0 or the marker's size)
  double Radius = 0.0;   // sine of the angular radius; 0 draws a point-sized circle
  uint32_t Color = 255;  // Windows colour value 0x00BBGGRR (255: red)
  int32_t Flags = 0;
  int32_t Tag = 0;  // the owner's; the window does not read it
};

class CStokesWndMarkerArray {
 public:
  static constexpr int kOutOfMemory = 7;

  CStokesWndMarkerArray() = default;
  virtual ~CStokesWndMarkerArray() = default;
  CStokesWndMarkerArray(const CStokesWndMarkerArray&) = delete;
  CStokesWndMarkerArray& operator=(const CStokesWndMarkerArray&) = delete;

  // The same count keeps every marker (0); any other count discards them and
  // holds `n` default markers (none for n <= 0). 7 when the markers cannot be
  // allocated: the array is then empty.
  int SetSize(int n);
  int GetSize() const { return static_cast<int>(m_markers.size()); }
  // Marker i, 0 <= i < GetSize(); null outside.
  CStokesWndMarker* At(int i);
  const CStokesWndMarker* At(int i) const;
  CStokesWndMarker& operator[](int i) { return m_markers[static_cast<size_t>(i)]; }
  const CStokesWndMarker& operator[](int i) const { return m_markers[static_cast<size_t>(i)]; }
  // Null when empty.
  CStokesWndMarker* GetData() { return m_markers.empty() ? nullptr : m_markers.data(); }

 private:
  std::vector<CStokesWndMarker> m_markers;
};

class CStokesWndOptions {
 public:
  // Power units.
  enum : int32_t { kPowerWatts = 0, kPowerDbm = 1, kPowerRelative = 2 };
  // What MarkTraceMode highlights.
  enum : int32_t {
    kMarkStart = 0,
    kMarkEnd = 1,
    kMarkMiddle = 2,
    kMarkMean = 3,
    kMarkMaxPower = 4,
    kMarkGeometricMean = 5
  };

  CStokesWndOptions() { Reset(); }
  CStokesWndOptions(const CStokesWndOptions&) = delete;
  // Assign: everything but the markers and the power threshold.
  CStokesWndOptions& operator=(const CStokesWndOptions& source) { return Assign(source); }

  // Every field back to its default; the markers emptied. SetSize(0)'s result.
  int Reset();
  // Copies every field except Markers and PowerThreshold, which the
  // destination keeps. Returns the destination.
  CStokesWndOptions& Assign(const CStokesWndOptions& source);

  std::string DopFormat;     // printf format of every DOP shown
  std::string StokesFormat;  // printf format of s1, s2, s3 in the point text
  std::string Title;         // drawn at the top-left of the sphere area
  std::string InfoSuffix;    // appended to the information block
  double Scale = 1.0;        // zoom (1: the sphere fills 0.7 of half the area)
  int32_t ShowValues = 1;    // point text and DOP statistics
  int32_t ShowEllipse = 1;   // polarization ellipse of the highlighted point
  CStokesWndMarkerArray Markers;
  int32_t UseExternalPower = 0;  // no point highlighted; ExternalPower shown
  double ExternalPower = 0.0;    // mW
  double PowerThreshold = 0.0;   // mW; points at or below are not drawn (0: off)
  int32_t PowerUnit = kPowerDbm;
  double PowerReference = 1.0;  // mW, reference of kPowerRelative
  int32_t MarkTraceMode = kMarkEnd;
  int32_t ShowDopBar = 1;
  double PerLimit1 = -1.0;     // dB; negative: not drawn
  std::string PerLimit1Label;  // may hold several lines separated by "\n"
  double PerLimit2 = -1.0;
  std::string PerLimit2Label;
  CStokesVector ReferenceSop;  // dot of the polar PER display
};
