#include "XYMarker.h"

#include "File.h"
#include "StreamPrimitives.h"
#include "TvbFormat.h"

namespace {

constexpr double kSpeedOfLight = 299792458.0;

}  // namespace

void CXYMarker::SetNewXPosition(double x) {
  m_dX = x;
  m_dWavelength = 0.0;
}

void CXYMarker::SetWavelength(double nm) {
  m_dX = nm;
  m_dWavelength = nm;
}

void CXYMarker::SetFreq(double hz) {
  m_dX = hz;
  m_dWavelength = hz > 0.0 ? kSpeedOfLight / (hz * 1e-9) : 0.0;
}

double CXYMarker::GetXPosition() const {
  if (m_dWavelength > 0.0) {
    if (m_dwFlags & flagWavelengthAxis) return m_dWavelength;
    if (m_dwFlags & flagFrequencyAxis) return kSpeedOfLight / (m_dWavelength * 1e-9);
  }
  return m_dX;
}

void CXYMarkerArray::Copy(const CXYMarkerArray& other) {
  if (this == &other) return;
  std::vector<std::unique_ptr<CXYMarker>> markers;
  markers.reserve(other.m_markers.size());
  for (const auto& marker : other.m_markers) markers.push_back(std::make_unique<CXYMarker>(*marker));
  m_markers = std::move(markers);
}

CXYMarker* CXYMarkerArray::XMarkerAdd(double x, uint32_t typeAndFlags) {
  auto marker = std::make_unique<CXYMarker>();
  marker->m_nType = static_cast<int>(typeAndFlags & 0xFFFF);
  marker->m_dwFlags = typeAndFlags & 0xFFFF0000u;
  marker->SetNewXPosition(x);
  m_markers.push_back(std::move(marker));
  return m_markers.back().get();
}

CXYMarker* CXYMarkerArray::XMarkerGetAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return m_markers[static_cast<size_t>(index)].get();
}

void CXYMarkerArray::XMarkerRemoveAt(int index) {
  if (index < 0 || index >= GetCount()) return;
  m_markers.erase(m_markers.begin() + index);
}

int CXYMarkerArray::SerializeTvb(CArchive& ar) {
  using namespace travo::tvb;
  if (ar.IsStoring()) {
    WriteUInt32BE(ar, kTagMarkers);
    LengthPatch length(ar, 0);
    WriteUInt32BE(ar, kFormatId);
    WriteUInt32BE(ar, kVersion);
    WriteUInt32BE(ar, static_cast<uint32_t>(m_markers.size()));
    for (const auto& m : m_markers) {
      WriteUInt32BE(ar, static_cast<uint32_t>(m->m_nType));
      WriteUInt32BE(ar, m->m_dwFlags);
      for (double v : {m->m_dX, m->m_dY, m->m_dWavelength, m->m_dXScale, m->m_dYScale}) WriteDoubleBE(ar, v);
      WriteUInt32BE(ar, static_cast<uint32_t>(m->m_strName.size()));
      WriteStringBytes(ar, m->m_strName);
    }
    length.Finish();
    return 0;
  }

  uint32_t tag;
  ReadUInt32BE(ar, tag);
  uint32_t length = ReadLength(ar);
  m_markers.clear();
  // The block is read whole and parsed from memory: whatever it holds, the
  // record's reader goes on right behind it.
  std::vector<uint8_t> block(length);
  if (length) ar.ReadExact(block.data(), length);
  CMemFile memory(block.data(), length);
  CArchive in(&memory, CArchive::load, 128);  // the block is in memory already
  std::vector<std::unique_ptr<CXYMarker>> markers;
  try {
    uint32_t format, version, count;
    ReadUInt32BE(in, format);
    ReadUInt32BE(in, version);
    ReadUInt32BE(in, count);
    if (tag != kTagMarkers || format != kFormatId || version != kVersion || count > kMaxMarkers ||
        uint64_t{count} * kEntryBytes > in.GetRemaining())
      return 69;
    markers.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      auto m = std::make_unique<CXYMarker>();
      uint32_t type;
      ReadUInt32BE(in, type);
      m->m_nType = static_cast<int>(type);
      ReadUInt32BE(in, m->m_dwFlags);
      for (double* v : {&m->m_dX, &m->m_dY, &m->m_dWavelength, &m->m_dXScale, &m->m_dYScale}) ReadDoubleBE(in, *v);
      ReadCountedString(in, m->m_strName);
      markers.push_back(std::move(m));
    }
  } catch (const CArchiveException&) {
    return 69;
  }
  m_markers = std::move(markers);
  return 0;
}
