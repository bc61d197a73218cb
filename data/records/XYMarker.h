// The markers a user places on a record's curves: the data side of the
// chart's marker array. Every measurement record owns one CXYMarkerArray;
// the chart shows a display copy and hands moved markers back.
//
// A marker keeps its position in the record's own units: SetNewXPosition for
// data-point and time axes, SetWavelength (nm) and SetFreq (Hz) for the
// wavelength and frequency axes, which also remember the wavelength so that
// a marker stays on the same wavelength when the axis switches between the
// two.
//
// Inside a .tvb record the markers are one block of our own layout (see
// SerializeTvb), framed by its tag and length and tagged with a format id
// and a version, so that a block of another layout or a later version is
// skipped by its length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Archive.h"

class CXYMarker {
 public:
  // Flag word bits.
  enum : uint32_t {
    flagWavelengthAxis = 0x200000,
    flagFrequencyAxis = 0x400000,
    flagSelected = 0x800000,
  };

  void Copy(const CXYMarker& other) { *this = other; }
  // Position on a data-point or time axis.
  void SetNewXPosition(double x);
  // Position on the wavelength axis, nm.
  void SetWavelength(double nm);
  // Position on the frequency axis, Hz (> 0).
  void SetFreq(double hz);
  // Where the marker stands in record units: the wavelength or its frequency
  // when a wavelength is known and the matching axis bit is set, else x.
  double GetXPosition() const;
  double GetWavelength() const { return m_dWavelength; }

  int m_nType = 5;  // 5 X/Y marker, 6 vertical marker, 2, 3, 7 chart types
  uint32_t m_dwFlags = 0;
  std::string m_strName;  // one letter as the user sees it
  double m_dX = 0.0;      // position in record units
  double m_dY = 0.0;
  double m_dXScale = 1.0;  // display scale factors set by the chart
  double m_dYScale = 1.0;

 private:
  double m_dWavelength = 0.0;  // nm; 0 when not placed on a wavelength
  friend class CXYMarkerArray;
};

class CXYMarkerArray {
 public:
  // Format id ("TVMK") and version of the block this code writes.
  static constexpr uint32_t kFormatId = 0x54564D4B;
  static constexpr uint32_t kVersion = 1;
  // Bytes of a marker entry without its name.
  static constexpr uint32_t kEntryBytes = 4 + 4 + 5 * 8 + 4;
  // A block holds at most this many markers (names are single letters; a
  // chart with more is not something a user builds).
  static constexpr uint32_t kMaxMarkers = 100000;

  CXYMarkerArray() = default;
  CXYMarkerArray(const CXYMarkerArray& other) { Copy(other); }
  CXYMarkerArray& operator=(const CXYMarkerArray& other) {
    if (this != &other) Copy(other);
    return *this;
  }
  ~CXYMarkerArray() = default;

  // Replaces the markers by copies of the other's.
  void Copy(const CXYMarkerArray& other);
  int GetCount() const { return static_cast<int>(m_markers.size()); }
  // Appends a marker at x; the low 16 bits of typeAndFlags are its type, the
  // rest its flag word. The pointer stays valid until the marker is removed.
  CXYMarker* XMarkerAdd(double x, uint32_t typeAndFlags);
  // Null when the index is out of range.
  CXYMarker* XMarkerGetAt(int index) const;
  void XMarkerRemoveAt(int index);
  void RemoveAll() { m_markers.clear(); }

  // Writes or reads the block including its tag (0x19730031) and length.
  // Payload: format id, version, count, then per marker: type (int32),
  // flags, x, y, wavelength, x scale, y scale (doubles), name (32-bit length
  // and bytes); all big-endian. Returns 0. Loading a block of another
  // format or version leaves no markers, skips the block by its length and
  // returns 69; a block that runs past the end of the file raises end of
  // file.
  int SerializeTvb(CArchive& ar);

 private:
  std::vector<std::unique_ptr<CXYMarker>> m_markers;
};
