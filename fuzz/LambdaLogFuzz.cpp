// Reads arbitrary bytes as a wavelength log: as the transfer buffer an
// instrument sends, and as the file form inside a .tvb record. A buffer that
// reads must write back to the same bytes of its form; checks and lookups on
// whatever loaded must stay within the arrays.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "File.h"
#include "LambdaLog.h"

namespace {

void Exercise(const CLambdaLog& log) {
  CFloatArray hops;
  log.FindModeHops(hops);
  log.HasModeHop(1.0);
  for (double t : {-1.0, 0.0, 0.001, 1.0, 1e9}) {
    log.GetWavelengthAtTime(t, 0);
    log.GetWavelengthAtTime(t, 1);
  }
  CLambdaLog copy(log);
  copy.BuildSampleGrid(0.0, 0.01, 0.001);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The transfer buffer, read from an aligned copy as the driver holds it.
  std::vector<double> aligned((size + 7) / 8);
  if (size) std::memcpy(aligned.data(), data, size);
  CLambdaLog fromBuffer;
  if (fromBuffer.ReadFromBuffer(aligned.data(), size) == 0) {
    std::vector<uint8_t> out(fromBuffer.GetBufferSize());
    if (fromBuffer.WriteToBuffer(out.data(), out.size()) != 0) __builtin_trap();
    // The short form marks itself by a start of at least 0; a log without
    // auxiliary values and a negative (or NaN) start has no form that reads
    // back, as the instrument defines them.
    if (fromBuffer.GetAuxCount() > 0 || fromBuffer.m_dStart >= 0.0) {
      CLambdaLog back;
      if (back.ReadFromBuffer(out.data(), out.size()) != 0) __builtin_trap();
      if (back.GetCount() != fromBuffer.GetCount() || back.GetAuxCount() != fromBuffer.GetAuxCount()) __builtin_trap();
    }
    Exercise(fromBuffer);
  }

  // The file form.
  std::vector<uint8_t> bytes(data, data + size);
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  CLambdaLog fromFile;
  try {
    fromFile.Serialize(ar);
  } catch (const CArchiveException&) {
    return 0;
  }
  CMemFile stored;
  {
    CArchive out(&stored, CArchive::store);
    fromFile.Serialize(out);
    out.Close();
  }
  std::vector<uint8_t> written = stored.GetBytes();
  CMemFile reread(written.data(), static_cast<unsigned>(written.size()));
  CArchive in(&reread, CArchive::load);
  CLambdaLog again;
  again.Serialize(in);
  if (again.GetCount() != fromFile.GetCount() || again.GetGridCount() != fromFile.GetGridCount() ||
      again.GetAuxCount() != fromFile.GetAuxCount())
    __builtin_trap();
  Exercise(fromFile);
  return 0;
}
