// Files of every kind the program writes, damaged as disks, crashes and
// broken copies damage files: cut at any byte, a hole of zeros anywhere, a
// run of NUL bytes put in, a cut followed by zeros, a block repeated, a bit
// flipped in a count or a length, zeros that end on a column's boundary, a
// bad byte in a text line, reads that fail. Opened as the program opens
// them, each must hold to one rule: a value shown (a row's cells, an
// average of the summary, a property such as the date or what the result
// is of) is the value of the undamaged file, or one the file holds in its
// place where the damage cannot be told (zeros inside one column of a
// table, a cell whose last bytes a cut file's zeros replaced, the last
// number of a text cut behind a digit, a record a repeated block's copy
// makes whole with the record it ends in), or unknown (NaN, "n/a") with the
// damage told, and then only where the damage reached; a refusal is told;
// and a file cut short shows every record whose table it still holds whole.
//
// The generated cases run a small budget here; a longer run is
//   RC_PARAMS="max_success=20000" build/bin/data_damage_tests
// (docs/records.md). A case the generator found is kept in the table of
// FoundCasesHoldTheRule.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "File.h"
#include "Format.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementTable.h"
#include "PropertyList.h"
#include "RecordResults.h"
#include "SeriesTestSupport.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "TvbFormat.h"

namespace {

enum class Form { tvb, asc, settings };

// Where a record's table lies in its file and how its columns map to the
// floats of a row.
struct Layout {
  size_t start = 0;  // the record's document tag
  size_t cells = 0;  // its first cell
  size_t rows = 0;
  std::vector<int> columns;  // stored column -> float of the row (-1 dropped)
  size_t end = 0;            // behind the record
  size_t TableEnd() const { return cells + 4 * rows * columns.size(); }
};

// Where a record lies in its file, and where each block behind its table
// (its first block) begins, its end tag's too.
struct Extent {
  size_t start = 0;
  size_t end = 0;
  std::vector<size_t> tail;
};

struct Sample {
  std::string name;
  Form form = Form::tvb;
  std::vector<uint8_t> bytes;
  std::vector<Layout> layouts;  // the records with rows, in file order
  std::vector<size_t> fields;   // where its counts and lengths are
  std::vector<Extent> records;  // every record, rows or none
};

enum class Kind { cut, hole, nulRun, zeroTail, repeat, readError, flip, columnZeros, badByte, count };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::cut:
      return "cut";
    case Kind::hole:
      return "zero hole";
    case Kind::nulRun:
      return "NUL run put in";
    case Kind::zeroTail:
      return "cut, then zeros";
    case Kind::repeat:
      return "block repeated";
    case Kind::readError:
      return "reads fail";
    case Kind::flip:
      return "bit flipped in a count or length";
    case Kind::columnZeros:
      return "zeros up to a column's end";
    case Kind::badByte:
      return "bad byte";
    default:
      return "?";
  }
}

struct Damage {
  Kind kind = Kind::cut;
  size_t at = 0;
  size_t length = 0;
};

// The bytes a bad byte puts in a text: a letter, blanks, a line end, a
// sign, a NUL, a byte of no text.
constexpr uint8_t kBadBytes[] = {'x', ' ', '\t', '\n', '-', '.', 0, 0xFF};

// The damage as the generator draws it, made concrete for the sample: a
// flip names one of its count or length fields and a bit of it, zeros up
// to a column's end end on the boundary of one of its table's columns.
Damage Placed(const Sample& sample, Damage d) {
  // A bad byte is told only in a text (in a table it is some other value);
  // a text has no counts or lengths; a settings file is read by its path.
  if (d.kind == Kind::badByte && sample.form != Form::asc) d.kind = Kind::flip;
  if (d.kind == Kind::flip && sample.form == Form::asc) d.kind = Kind::badByte;
  if (d.kind == Kind::readError && sample.form == Form::settings) d.kind = Kind::cut;
  switch (d.kind) {
    case Kind::flip:
      if (!sample.fields.empty()) d.at = sample.fields[d.at % sample.fields.size()];
      break;
    case Kind::columnZeros:
      if (!sample.layouts.empty()) {
        const Layout& layout = sample.layouts[d.at % sample.layouts.size()];
        const size_t column = 1 + d.length % layout.columns.size();
        const size_t boundary = layout.cells + 4 * layout.rows * column;
        // A whole column, or a run of any length that ends with it.
        const size_t length = d.at % 2 == 0 ? 4 * layout.rows : std::min(d.length, boundary - layout.cells);
        d.at = boundary - length;
        d.length = length;
      }
      break;
    default:
      break;
  }
  return d;
}

std::vector<uint8_t> Apply(const std::vector<uint8_t>& bytes, const Damage& d) {
  std::vector<uint8_t> out = bytes;
  const size_t at = std::min(d.at, bytes.size());
  switch (d.kind) {
    case Kind::flip:
      if (at + 4 <= out.size()) out[at + 3 - (d.length % 32) / 8] ^= static_cast<uint8_t>(1u << (d.length % 8));
      break;
    case Kind::badByte:
      if (at < out.size()) out[at] = kBadBytes[d.length % std::size(kBadBytes)];
      break;
    case Kind::cut:
      out.resize(at);
      break;
    case Kind::columnZeros:
    case Kind::hole:
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(at),
                out.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + d.length)), 0);
      break;
    case Kind::nulRun:
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), d.length, 0);
      break;
    case Kind::zeroTail:
      out.resize(at);
      out.resize(at + d.length, 0);
      break;
    case Kind::repeat: {
      const size_t end = std::min(bytes.size(), at + d.length);
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(end), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(end));
      break;
    }
    default:
      break;
  }
  return out;
}

constexpr int kFullColumns[16] = {0, 1, 3, 4, 11, 12, 5, 6, 7, 8, 9, 10, 13, 2, 14, 15};
constexpr int kBasicColumns[5] = {0, 1, 3, -1, 4};

std::vector<uint8_t> Stored(CMeasurementGeneric& record, int kind) {
  CMemFile file;
  CArchive ar(&file, CArchive::store, 4096);
  record.StoreTvb(ar, kind);
  ar.Close();
  return file.GetBytes();
}

// A series of `records` as the program saves it, with the table of each
// record with rows.
Sample SeriesSample(const std::string& name, const std::vector<const CMeasurementGeneric*>& records, int kind,
                    const travo::test::TempDir& dir) {
  CMeasurementSeries series;
  for (const CMeasurementGeneric* record : records) EXPECT_EQ(series.Add(*record), 0);
  Sample sample{name, Form::tvb, {}, {}, {}, {}};
  // A record writes its results once they are evaluated, which its first
  // write does: written once before, each writes the bytes of the file.
  for (int i = 0; i < series.GetCount(); ++i) Stored(*series.GetAt(i), kind);
  EXPECT_EQ(series.SaveFile(dir.File(name + ".tvb")), 0);
  sample.bytes = travo::test::ReadBytes(dir.File(name + ".tvb"));
  std::vector<uint8_t> records;
  std::vector<size_t> sizes;
  for (int i = 0; i < series.GetCount(); ++i) {
    const std::vector<uint8_t> stored = Stored(*series.GetAt(i), kind);
    sizes.push_back(stored.size());
    records.insert(records.end(), stored.begin(), stored.end());
  }
  EXPECT_TRUE(
      sample.bytes.size() >= records.size() &&
      std::equal(records.begin(), records.end(), sample.bytes.end() - static_cast<std::ptrdiff_t>(records.size())))
      << name;
  size_t at = sample.bytes.size() - records.size();
  for (int i = 0; i < series.GetCount(); ++i) {
    const CMeasurementGeneric& record = *series.GetAt(i);
    sample.records.push_back({at, at + sizes[static_cast<size_t>(i)], {}});
    if (record.GetRowCount() > 0) {
      Layout layout;
      layout.start = at;
      layout.end = at + sizes[static_cast<size_t>(i)];
      layout.rows = static_cast<size_t>(record.GetRowCount());
      if (kind == 1) {
        layout.cells = at + 36;
        layout.columns = {0, 1, 2, 3};
      } else {
        layout.cells = at + 20;
        layout.columns = kind == 3 ? std::vector<int>(std::begin(kFullColumns), std::end(kFullColumns))
                                   : std::vector<int>(std::begin(kBasicColumns), std::end(kBasicColumns));
      }
      sample.layouts.push_back(layout);
    }
    at += sizes[static_cast<size_t>(i)];
  }
  return sample;
}

using seriestest::WordAt;

// The length and the count of a property list whose stream starts at `at`.
void ListFields(size_t at, std::vector<size_t>& fields) {
  fields.push_back(at);
  fields.push_back(at + 4);
}

// The counts and lengths of the record whose document tag is at `at`: its
// table's columns and rows, the length of every block, and of its property
// list the count; nested records too. Where its end tag ends; where each of
// its blocks begins, into `blocks`.
size_t RecordFields(const std::vector<uint8_t>& bytes, size_t at, std::vector<size_t>& fields,
                    std::vector<size_t>* blocks = nullptr) {
  namespace tvb = travo::tvb;
  size_t p = at + 8;
  while (p + 8 <= bytes.size()) {
    if (blocks) blocks->push_back(p);
    const uint32_t tag = WordAt(bytes, p);
    switch (tag) {
      case tvb::kTagEnd:
        return p + 8;
      case tvb::kTagSopTable:
        fields.push_back(p + 20);
        fields.push_back(p + 24);
        p += 28 + size_t{4} * WordAt(bytes, p + 20) * WordAt(bytes, p + 24);
        break;
      case tvb::kTagPmdTable2:
      case tvb::kTagPmdTable3:
      case tvb::kTagPmdTable3b:
        fields.push_back(p + 4);
        fields.push_back(p + 8);
        p += 12 + size_t{4} * WordAt(bytes, p + 4) * WordAt(bytes, p + 8);
        break;
      case tvb::kTagObsoleteDouble:
        p += 12;
        break;
      case tvb::kTagProperties:
        ListFields(p + 4, fields);
        p += 8 + WordAt(bytes, p + 4);
        break;
      case tvb::kTagSubRecord:
        fields.push_back(p + 4);
        if (WordAt(bytes, p + 8) == tvb::kTagDocument) RecordFields(bytes, p + 8, fields);
        p += 8 + WordAt(bytes, p + 4);
        break;
      default:
        fields.push_back(p + 4);
        p += 8 + WordAt(bytes, p + 4);
        break;
    }
  }
  return bytes.size();
}

// The counts and lengths of a series file: its count, its property list's,
// and those of each of its records.
std::vector<size_t> SeriesFields(const std::vector<uint8_t>& bytes) {
  std::vector<size_t> fields{8};
  size_t p = 12;
  if (WordAt(bytes, p) == travo::tvb::kTagProperties) {
    ListFields(p + 4, fields);
    p += 8 + WordAt(bytes, p + 4);
  }
  while (p < bytes.size()) p = RecordFields(bytes, p, fields);
  return fields;
}

// A distinct value for every cell, none of them 0.
void FillDistinct(CMeasurementPMD& record, int type, int rows, float base) {
  record.SetMeasurementType(type);
  record.SetRowCount(rows);
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < 16; ++k)
      record.SetRowFloat(r, k, k == 0 ? 1500.0f + 0.25f * r : base + 0.5f * k + 0.001f * static_cast<float>(r));
}

void FillDistinct(CMeasurementSOP& record, int rows, float base) {
  record.SetRowCount(rows);
  for (int r = 0; r < rows; ++r)
    record.GetStokesRows()[r] = CStokesVector(base + 0.01f * r, 0.6f - 0.001f * r, 0.3f + 0.0005f * r, -0.2f);
}

std::unique_ptr<CMeasurementTable> MuellerTable(int rows) {
  auto table = std::make_unique<CMeasurementTable>();
  table->SetCellTypeDouble();
  table->SetSize(rows, 16);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 16; ++c) *table->GetDoubleCell(r, c) = 0.01 * c - 0.003 * r + 0.5;
  table->SetTitle("MuellerMatrix");
  return table;
}

std::unique_ptr<CMeasurementSOP> SopSubRecord(const std::string& title, int rows) {
  auto sop = std::make_unique<CMeasurementSOP>();
  FillDistinct(*sop, rows, 2.0f);
  sop->SetWavelengthScale(1530.0, 0.05);
  sop->SetTitle(title);
  return sop;
}

// The files of the program's measurements, as it saves them, and a
// settings file.
const std::vector<Sample>& Samples() {
  static travo::test::TempDir dir;
  static const std::vector<Sample> samples = [] {
    std::vector<Sample> all;
    // A PMD sweep with its Mueller matrices and its raw SOP record.
    CMeasurementPMD pmd;
    FillDistinct(pmd, 3, 415, 3.0f);
    pmd.GetProperties().SetString("Operator", "Ann");
    pmd.AddSubData(MuellerTable(20));
    pmd.AddSubData(SopSubRecord("", 30));
    all.push_back(SeriesSample("pmd", {&pmd}, 3, dir));
    // A PDL measurement: full results, the SOP records it was taken from.
    CMeasurementPMD pdl;
    FillDistinct(pdl, 3, 120, 7.0f);
    pdl.AddSubData(SopSubRecord("SOPInternal", 12));
    pdl.AddSubData(SopSubRecord("SOPReference", 12));
    all.push_back(SeriesSample("pdl", {&pdl}, 3, dir));
    // Basic results (PER contrast and the stepped PMD keep these too).
    CMeasurementPMD per;
    FillDistinct(per, 2, 260, 11.0f);
    per.GetProperties().SetDouble("TLSPower", 3.5);
    all.push_back(SeriesSample("per", {&per}, 2, dir));
    // A SOP sweep over wavelength and a Jarn sweep over time.
    CMeasurementSOP sop;
    FillDistinct(sop, 600, 1.0f);
    sop.SetWavelengthScale(1520.0, 0.1);
    sop.GetProperties().SetString("Date", "2026-12-16");
    all.push_back(SeriesSample("sop", {&sop}, 1, dir));
    CMeasurementSOP jarn;
    FillDistinct(jarn, 330, 4.0f);
    jarn.SetTimeScale(0.0, 0.01);
    all.push_back(SeriesSample("jarn", {&jarn}, 1, dir));
    // Series, a record without rows among them.
    CMeasurementSOP sopSecond, sopEmpty;
    FillDistinct(sopSecond, 200, 6.0f);
    all.push_back(SeriesSample("sop-series", {&sop, &sopEmpty, &sopSecond}, 1, dir));
    CMeasurementPMD pmdSecond, pmdEmpty;
    FillDistinct(pmdSecond, 3, 100, 9.0f);
    FillDistinct(pmdEmpty, 3, 0, 0.0f);
    all.push_back(SeriesSample("pmd-series", {&pmd, &pmdSecond, &pmdEmpty}, 3, dir));
    CMeasurementPMD perSecond;
    FillDistinct(perSecond, 2, 90, 13.0f);
    all.push_back(SeriesSample("per-series", {&per, &perSecond}, 2, dir));
    // A PER contrast result: what it is a result of, and when it was
    // measured, are properties of it.
    CMeasurementPMD contrast;
    FillDistinct(contrast, 3, 150, 20.0f);
    contrast.GetProperties().SetString(CMeasurementPMD::kResultOfKey, CMeasurementPMD::kPerContrastResult);
    contrast.GetProperties().SetString("Date", "2026/12/16 10:00:00");
    contrast.GetProperties().SetDouble("TLSPower", 1.25);
    all.push_back(SeriesSample("per-contrast", {&contrast}, 3, dir));
    // The text form of a SOP record.
    {
      CMemFile file;
      CArchive ar(&file, CArchive::store);
      CMeasurementSOP text;
      FillDistinct(text, 80, 1.0f);
      text.SetWavelengthScale(1550.0, 0.5);
      text.StoreText(ar);
      ar.Close();
      all.push_back({"sop-text", Form::asc, file.GetBytes(), {}, {}, {}});
    }
    // A settings file.
    {
      CPropertyList settings;
      settings.SetString("Operator", "Ann");
      settings.SetDouble("Resolution", 0.5);
      settings.SetInt("Samples", 4096);
      for (int i = 0; i < 40; ++i) settings.SetString(travo::StrFormat("Recent%d", i), std::string(30, 'a' + i % 26));
      auto child = std::make_unique<CPropertyList>();
      child->SetDouble("Wavelength", 1550.0);
      child->SetString("Name", "laser");
      settings.SetChildList("Laser", std::move(child));
      EXPECT_EQ(settings.SaveBinary(dir.File("settings.cfg")), 0);
      all.push_back({"settings", Form::settings, travo::test::ReadBytes(dir.File("settings.cfg")), {}, {}, {}});
      ListFields(0, all.back().fields);
    }
    for (Sample& sample : all) {
      if (sample.form != Form::tvb) continue;
      sample.fields = SeriesFields(sample.bytes);
      for (Extent& record : sample.records) {
        std::vector<size_t> fields;
        RecordFields(sample.bytes, record.start, fields, &record.tail);
        if (!record.tail.empty()) record.tail.erase(record.tail.begin());
      }
    }
    return all;
  }();
  return samples;
}

bool SameFloat(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

float FloatAt(const std::vector<uint8_t>& bytes, size_t at) { return std::bit_cast<float>(WordAt(bytes, at)); }

// Where a file cut short (or followed by zeros) still holds data: the
// damage's place, less the zero bytes before it.
size_t DataEndOfCut(const std::vector<uint8_t>& bytes, size_t at) {
  size_t end = std::min(at, bytes.size());
  while (end > 0 && bytes[end - 1] == 0) --end;
  return end;
}

std::vector<std::vector<float>> Rows(const CMeasurementGeneric& record) {
  std::vector<std::vector<float>> rows;
  const size_t floats = static_cast<size_t>(record.GetRowSize()) / 4;
  for (int r = 0; r < record.GetRowCount(); ++r) {
    std::vector<float> row(floats);
    std::memcpy(row.data(), record.GetData() + static_cast<size_t>(r) * record.GetRowSize(), floats * 4);
    rows.push_back(row);
  }
  return rows;
}

// Whether the damage may have made unknown the cell at `cell` of the
// undamaged file: a hole reaches its cells and, in part, the cell beside
// it; a cut the cells behind where the data end; bytes put in the cells
// behind them; a flipped count or length the cells of its record.
bool Reached(const Sample& sample, const Layout& layout, size_t cell, const Damage& d) {
  switch (d.kind) {
    case Kind::hole:
    case Kind::columnZeros:
      return cell + 8 > d.at && cell < d.at + d.length + 4;
    case Kind::cut:
    case Kind::zeroTail:
      return cell + 8 > DataEndOfCut(sample.bytes, d.at);
    case Kind::nulRun:
    case Kind::repeat:
      return cell + 4 > d.at;
    case Kind::flip:
      return d.at >= layout.start && d.at < layout.end;
    default:
      return false;
  }
}

// Where the cell of float `k` of row `r` lies in the undamaged file; false
// for a float the file does not store.
bool CellOf(const Layout& layout, size_t r, size_t k, size_t& cell) {
  const auto stored = std::find(layout.columns.begin(), layout.columns.end(), static_cast<int>(k));
  if (stored == layout.columns.end()) return false;
  cell = layout.cells + 4 * (static_cast<size_t>(stored - layout.columns.begin()) * layout.rows + r);
  return true;
}

// What is wrong with `shown` as a reading of the record that `layout`
// places in the undamaged file; "" when nothing.
std::string JudgeRows(const CMeasurementGeneric& shown, const CMeasurementGeneric& whole, const Sample& sample,
                      const Layout& layout, const std::vector<uint8_t>& damaged, const Damage& d, bool told) {
  if (shown.GetRuntimeClass() != whole.GetRuntimeClass()) return "another kind of record";
  if (shown.GetRowCount() > whole.GetRowCount())
    return travo::StrFormat("%d rows where the file holds %d", shown.GetRowCount(), whole.GetRowCount());
  const std::vector<std::vector<float>> got = Rows(shown), want = Rows(whole);
  // Zeros put over a value, or where a cut file's zeros begin inside a
  // cell (its zero bytes may be the value's own: 1.0 ends in two), are what
  // the file holds there.
  const bool inPlace = d.kind == Kind::hole || d.kind == Kind::zeroTail || d.kind == Kind::columnZeros;
  for (size_t r = 0; r < got.size(); ++r) {
    // A row whose wavelength (or S0) the damage reached may be unread whole.
    size_t first = 0;
    const bool rowReached = CellOf(layout, r, 0, first) && Reached(sample, layout, first, d);
    for (size_t k = 0; k < got[r].size() && k < want[r].size(); ++k) {
      const float value = got[r][k];
      if (SameFloat(value, want[r][k])) continue;
      size_t cell = 0;
      // A float the file does not store (the DOP of a basic result) is no
      // value of it, and shown nowhere.
      if (!CellOf(layout, r, k, cell)) continue;
      if (std::isnan(value)) {
        if (!told) return travo::StrFormat("row %zu float %zu unknown, and no damage told", r, k);
        if (rowReached || Reached(sample, layout, cell, d)) continue;
        return travo::StrFormat("row %zu float %zu unknown, away from the damage (its table's cells from byte %zu)", r,
                                k, layout.cells);
      }
      // A value the file holds in its place, where the zeros cannot be told
      // from a value.
      if (inPlace) {
        const bool reached = cell + 4 > d.at && cell < d.at + d.length;
        if (reached && cell + 4 <= damaged.size() && SameFloat(value, FloatAt(damaged, cell))) continue;
      }
      return travo::StrFormat("row %zu float %zu shows %g where the file held %g", r, k, static_cast<double>(value),
                              static_cast<double>(want[r][k]));
    }
  }
  return {};
}

bool SameRows(const CMeasurementGeneric& a, const CMeasurementGeneric& b) {
  const std::vector<std::vector<float>> x = Rows(a), y = Rows(b);
  if (x.size() != y.size()) return false;
  for (size_t r = 0; r < x.size(); ++r)
    for (size_t k = 0; k < x[r].size() && k < y[r].size(); ++k)
      if (!SameFloat(x[r][k], y[r][k])) return false;
  return true;
}

bool RisingStep(const CMeasurementPMD& record) {
  for (int r = 1; r < record.GetRowCount(); ++r) {
    const double step = static_cast<double>(record.GetRowFloat(r, 0)) - record.GetRowFloat(r - 1, 0);
    if (step > 0.0 && std::isfinite(step)) return true;
  }
  return false;
}

std::vector<uint8_t> ElementBytes(CPropertyElement& element);

// Whether the damage zeroed the flag that says whether a PMD record's
// power column holds powers or losses: its zeros are what the file holds
// there ("Loss" in place of "Power").
bool AbsoluteFlagZeroed(const Sample& sample, const Layout& layout, const Damage& d) {
  if (d.kind != Kind::hole && d.kind != Kind::zeroTail && d.kind != Kind::columnZeros) return false;
  const uint8_t tag[4] = {0x19, 0x73, 0x00, 0x23};
  const auto first = sample.bytes.begin() + static_cast<std::ptrdiff_t>(layout.start);
  const auto last = sample.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(layout.end, sample.bytes.size()));
  const auto found = std::search(first, last, tag, tag + 4);
  if (found == last) return false;
  const size_t value = static_cast<size_t>(found - sample.bytes.begin()) + 8;
  return value + 4 > d.at && value < d.at + d.length;
}

// What is wrong with what the summary and a report show of `shown` (its
// properties: the date, what it is a result of; its averages) as a reading
// of `whole`; "" when nothing.
std::string JudgeShown(const CMeasurementGeneric& shown, const CMeasurementGeneric& whole, bool told,
                       bool absoluteZeroed) {
  const CPropertyList& got = shown.GetProperties();
  const CPropertyList& want = whole.GetProperties();
  // The series takes these up from its first record as it reads it.
  auto movedUp = [](const std::string& name) { return name == "Title" || name == "Comment" || name == "Operator"; };
  for (int i = 0; i < got.GetCount(); ++i) {
    CPropertyElement* element = got.GetElement(i);
    if (travo::IsRecordResultKey(element->m_Name)) continue;
    CPropertyElement* original = want.Find(element->m_Name);
    if (!original) {
      if (movedUp(element->m_Name)) continue;
      return "property \"" + element->m_Name + "\" is none of the file's";
    }
    if (ElementBytes(*element) != ElementBytes(*original))
      return "property \"" + element->m_Name + "\" holds another value";
  }
  for (int i = 0; i < want.GetCount(); ++i) {
    const std::string& name = want.GetElement(i)->m_Name;
    if (!travo::IsRecordResultKey(name) && !movedUp(name) && !got.Find(name) && !told)
      return "property \"" + name + "\" left out and no damage told";
  }
  const auto* pmd = dynamic_cast<const CMeasurementPMD*>(&shown);
  if (!pmd) return {};
  const bool same = SameRows(shown, whole);
  for (int i = 0; i < got.GetCount(); ++i) {
    const std::string& key = got.GetElement(i)->m_Name;
    if (!travo::IsRecordResultKey(key)) continue;
    const std::string text = got.GetStringEx(key);
    if (text == CMeasurementGeneric::kNotAvailable) {
      if (!told) return "\"" + key + "\" shows n/a and no damage told";
      continue;
    }
    if (!want.Find(key) && !(absoluteZeroed && (key == "Loss" || key == "Power")))
      return "\"" + key + "\" shows " + text + ", a result the file's record has none of";
    if (same && want.Find(key) && text != want.GetStringEx(key))
      return "\"" + key + "\" shows " + text + " where the file shows " + want.GetStringEx(key);
    if (pmd->GetRowCount() >= 2 && !RisingStep(*pmd))
      return "\"" + key + "\" shows " + text + ", an average of rows whose wavelengths never rise";
  }
  return {};
}

// A block repeated whose copy ends inside a record's header or table
// splices that record: its bytes up to the copy's end, then the file again
// from the block's start. Where the header so read is, byte for byte, the
// header of a record of the file, and the table it counts ends where a
// block behind the table of a record of the file begins (one without rows
// too), the spliced record is whole to any reader: the bytes at its
// place as its cells, then that record's blocks up to its end tag. It is a
// record the damaged file holds.
struct Splice {
  size_t header = 0;           // the layout whose header it has
  size_t tailOf = 0;           // the record whose blocks follow its table
  std::vector<uint8_t> bytes;  // the record as the damaged file holds it
};

std::optional<Splice> Spliced(const Sample& sample, const Damage& d, const std::vector<uint8_t>& damaged) {
  if (d.kind != Kind::repeat) return std::nullopt;
  const size_t end = std::min(sample.bytes.size(), d.at + d.length);
  const auto record = std::find_if(sample.records.begin(), sample.records.end(),
                                   [&](const Extent& r) { return r.start < end && end < r.end; });
  if (record == sample.records.end()) return std::nullopt;
  const size_t start = record->start;
  for (size_t h = 0; h < sample.layouts.size(); ++h) {
    const Layout& like = sample.layouts[h];
    const size_t tableEnd = start + like.TableEnd() - like.start;
    if (tableEnd < end || tableEnd > damaged.size()) continue;
    if (!std::equal(sample.bytes.begin() + static_cast<std::ptrdiff_t>(like.start),
                    sample.bytes.begin() + static_cast<std::ptrdiff_t>(like.cells),
                    damaged.begin() + static_cast<std::ptrdiff_t>(start)))
      continue;
    // Behind the copy's end the damaged file holds the undamaged one from
    // the block's start on.
    const size_t tail = d.at + (tableEnd - end);
    for (size_t m = 0; m < sample.records.size(); ++m) {
      const Extent& blocks = sample.records[m];
      if (std::find(blocks.tail.begin(), blocks.tail.end(), tail) == blocks.tail.end()) continue;
      Splice splice{h, m, {}};
      splice.bytes.assign(damaged.begin() + static_cast<std::ptrdiff_t>(start),
                          damaged.begin() + static_cast<std::ptrdiff_t>(tableEnd + blocks.end - tail));
      return splice;
    }
  }
  return std::nullopt;
}

// Stands in the records held for the spliced record.
constexpr size_t kSpliced = SIZE_MAX;

// What is wrong with `shown` as the spliced record, which `read` is (the
// record its bytes make as a file of their own); "" when nothing.
std::string JudgeSpliced(const CMeasurementGeneric& shown, const Sample& sample, const Splice& splice,
                         const CMeasurementGeneric& read, bool told) {
  if (shown.GetRuntimeClass() != read.GetRuntimeClass()) return "another kind of record than the spliced one";
  if (shown.GetRowCount() != read.GetRowCount())
    return travo::StrFormat("%d rows where the spliced record holds %d", shown.GetRowCount(), read.GetRowCount());
  // Its cells lie where its header's layout places them in its bytes.
  Layout layout = sample.layouts[splice.header];
  layout.cells -= layout.start;
  const std::vector<std::vector<float>> got = Rows(shown), want = Rows(read);
  for (size_t r = 0; r < got.size(); ++r)
    for (size_t k = 0; k < got[r].size() && k < want[r].size(); ++k) {
      size_t cell = 0;
      if (!CellOf(layout, r, k, cell)) continue;
      const float value = got[r][k];
      if (!std::isnan(want[r][k]) && !SameFloat(want[r][k], FloatAt(splice.bytes, cell)))
        return travo::StrFormat("the spliced record read alone shows %g at row %zu float %zu where its bytes hold %g",
                                static_cast<double>(want[r][k]), r, k,
                                static_cast<double>(FloatAt(splice.bytes, cell)));
      if (std::isnan(value) && !told) return travo::StrFormat("row %zu float %zu unknown, and no damage told", r, k);
      if (!SameFloat(value, want[r][k]))
        return travo::StrFormat("row %zu float %zu shows %g where the spliced record holds %g", r, k,
                                static_cast<double>(value), static_cast<double>(want[r][k]));
    }
  return JudgeShown(shown, read, told, false);
}

// The records of the undamaged file the damaged one holds, in its order: a
// block repeated holds the records inside it twice, and where it splices a
// record whole, the records before the copy's end, the spliced one (as
// kSpliced), and those behind the record whose blocks end it.
std::vector<size_t> RecordsHeld(const Sample& sample, const Damage& d, const Splice* splice) {
  std::vector<size_t> held;
  if (splice) {
    const size_t end = std::min(sample.bytes.size(), d.at + d.length);
    for (size_t i = 0; i < sample.layouts.size(); ++i)
      if (sample.layouts[i].end <= end) held.push_back(i);
    held.push_back(kSpliced);
    for (size_t i = 0; i < sample.layouts.size(); ++i)
      if (sample.layouts[i].start >= sample.records[splice->tailOf].end) held.push_back(i);
    return held;
  }
  const size_t end = std::min(sample.bytes.size(), d.at + d.length);
  for (size_t i = 0; i < sample.layouts.size(); ++i) {
    held.push_back(i);
    if (d.kind != Kind::repeat) continue;
    // The copies follow the block, behind the last record that starts in it.
    const bool last = i + 1 == sample.layouts.size() || sample.layouts[i + 1].start >= end;
    if (!last) continue;
    for (size_t j = 0; j <= i; ++j)
      if (sample.layouts[j].start >= d.at && sample.layouts[j].end <= end) held.push_back(j);
  }
  return held;
}

std::string JudgeReadError(const Sample& sample, const Damage& d, const travo::test::TempDir& dir) {
  const std::string path = dir.File(sample.form == Form::asc ? "failing.asc" : "failing.tvb");
  travo::test::WriteBytes(path, sample.bytes);
  seriestest::FailingFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return "the file does not open";
  file.failAt = d.at;
  CStoredDoc doc;
  int status = 0;
  try {
    status = doc.ReadFrom(file);
  } catch (const std::exception& e) {
    return std::string("the read error leaves the reader: ") + e.what();
  }
  if (d.at >= sample.bytes.size()) return status == 0 ? "" : "not opened, though every read succeeds";
  if (status == 0) return "opened, though a read failed";
  if (doc.GetReadError() != "Could Not Open File: " + path + " could not be read (Input/output error)")
    return "the read error not told: \"" + doc.GetReadError() + "\"";
  if (doc.GetSeries() && doc.GetSeries()->GetCount() > 0) return "records kept from a file that could not be read";
  return {};
}

std::string JudgeTvb(const Sample& sample, const Damage& d, const travo::test::TempDir& dir) {
  const std::string wholePath = dir.File("whole.tvb");
  travo::test::WriteBytes(wholePath, sample.bytes);
  CStoredDoc wholeDoc;
  if (wholeDoc.ReadFile(wholePath) != 0) return "the undamaged file does not open";
  CMeasurementSeries& originals = *wholeDoc.GetSeries();
  if (originals.GetCount() != static_cast<int>(sample.layouts.size())) return "the undamaged file shows other records";

  const std::vector<uint8_t> damaged = Apply(sample.bytes, d);
  const std::string path = dir.File("damaged.tvb");
  travo::test::WriteBytes(path, damaged);
  CStoredDoc doc;
  const int status = doc.ReadFile(path);
  const bool told = !doc.GetDamage().empty();
  const bool cut = d.kind == Kind::cut || d.kind == Kind::zeroTail;
  // A file cut short shows every record whose table it holds whole, and
  // all of that table.
  size_t intact = 0;
  if (cut) {
    const size_t dataEnd = DataEndOfCut(sample.bytes, d.at);
    for (const Layout& layout : sample.layouts)
      if (layout.TableEnd() <= d.at && dataEnd + 3 >= layout.TableEnd()) ++intact;
  }
  if (status != 0) {
    if (intact > 0)
      return travo::StrFormat("not opened (%d, \"%s\") though it holds %zu whole tables", status,
                              doc.GetDamage().c_str(), intact);
    // Refused: told, unless nothing of a record could be read at all.
    if (!told && damaged.size() >= 16 && d.at >= 16)
      return travo::StrFormat("not opened (%d) and no damage told", status);
    return {};
  }
  CMeasurementSeries& shown = *doc.GetSeries();
  // A spliced record the program reads whole as a file of its own.
  std::optional<Splice> splice = Spliced(sample, d, damaged);
  CStoredDoc splicedDoc;
  if (splice) {
    const std::string splicedPath = dir.File("spliced.tvb");
    travo::test::WriteBytes(splicedPath, splice->bytes);
    if (splicedDoc.ReadFile(splicedPath) != 0 || splicedDoc.GetSeries()->GetCount() != 1 ||
        !splicedDoc.GetDamage().empty())
      splice.reset();
  }
  const std::vector<size_t> held = RecordsHeld(sample, d, splice ? &*splice : nullptr);
  if (shown.GetCount() > static_cast<int>(held.size())) return "more records than the file holds";
  if (shown.GetCount() > originals.GetCount() && !told) return "records repeated and no damage told";
  // The records shown are records of the file, in its order.
  size_t next = 0;
  for (int i = 0; i < shown.GetCount(); ++i) {
    // Told of the first record of the file it may be: a record left out
    // before it is the likelier damage than one that is wrong.
    std::string first = "no record of the file";
    bool found = false;
    for (size_t tried = next; next < held.size(); ++next) {
      const size_t index = held[next];
      std::string why;
      if (index == kSpliced) {
        why = JudgeSpliced(*shown.GetAt(i), sample, *splice, *splicedDoc.GetSeries()->GetAt(0), told);
      } else {
        const CMeasurementGeneric& whole = *originals.GetAt(static_cast<int>(index));
        why = JudgeRows(*shown.GetAt(i), whole, sample, sample.layouts[index], damaged, d, told);
        if (why.empty())
          why = JudgeShown(*shown.GetAt(i), whole, told, AbsoluteFlagZeroed(sample, sample.layouts[index], d));
      }
      found = why.empty();
      if (found) break;
      if (next == tried) first = why;
    }
    if (!found) return travo::StrFormat("record %d: %s (told: \"%s\")", i + 1, first.c_str(), doc.GetDamage().c_str());
    const size_t index = held[next];
    if (index < intact && next == index &&
        shown.GetAt(i)->GetRowCount() != originals.GetAt(static_cast<int>(index))->GetRowCount())
      return travo::StrFormat("record %d shows %d of the %d rows it holds whole", i + 1, shown.GetAt(i)->GetRowCount(),
                              originals.GetAt(static_cast<int>(index))->GetRowCount());
    ++next;
  }
  if (static_cast<size_t>(shown.GetCount()) < intact)
    return travo::StrFormat("%d records shown of the %zu it holds whole", shown.GetCount(), intact);
  if (!told && shown.GetCount() != originals.GetCount()) return "records left out and no damage told";
  return {};
}

// The fields of a text line, split at blanks and tabs.
std::vector<std::string> LineFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    fields.push_back(line.substr(i, end - i));
    i = end;
  }
  return fields;
}

// The numbers of a line that holds `count` fields, each a decimal number
// read whole; false for any other line.
bool StrictNumbers(const std::string& line, std::vector<double>& numbers, size_t count) {
  numbers.clear();
  const std::vector<std::string> fields = LineFields(line);
  if (fields.size() != count) return false;
  for (const std::string& field : fields) {
    // A decimal number, as the writer writes them ("0x998" reads as a
    // hexadecimal number to strtod).
    if (field.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    char* end = nullptr;
    const double value = std::strtod(field.c_str(), &end);
    if (end != field.c_str() + field.size()) return false;
    numbers.push_back(value);
  }
  return true;
}

std::string JudgeAscii(const Sample& sample, const Damage& d, const travo::test::TempDir& dir) {
  const std::vector<uint8_t> damaged = Apply(sample.bytes, d);
  const std::string path = dir.File("damaged.asc");
  travo::test::WriteBytes(path, damaged);
  CStoredDoc doc;
  const int status = doc.ReadFile(path);
  const bool told = !doc.GetDamage().empty();
  // The lines the damaged file holds whole (ended by a line end); zero
  // bytes at its end are none of its lines.
  std::string text(damaged.begin(), damaged.end());
  text.resize(text.find_last_not_of('\0') == std::string::npos ? 0 : text.find_last_not_of('\0') + 1);
  std::vector<std::string> lines;
  size_t whole = 0;
  bool lastEnded = true;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    const bool ended = end != std::string::npos;
    if (!ended) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) {
      lines.push_back(line);
      lastEnded = ended;
      if (ended && line.find('\0') == std::string::npos) whole = lines.size();
    }
    pos = end + 1;
  }
  const bool cut = d.kind == Kind::cut || d.kind == Kind::zeroTail;
  if (status != 0) {
    if (cut && whole > 0 && d.at <= sample.bytes.size())
      return travo::StrFormat("not opened (%d) though it holds %zu whole lines", status, whole);
    return {};
  }
  const CMeasurementGeneric* record = doc.GetSeries() ? doc.GetSeries()->GetAt(0) : nullptr;
  if (!record) return "opened without a record";
  const auto* sop = dynamic_cast<const CMeasurementSOP*>(record);
  if (!sop) return "a SOP text read as a text of another kind";
  const size_t layout = LineFields(lines.front()).size();
  const size_t rows = static_cast<size_t>(sop->GetRowCount());
  if (rows > lines.size()) return "more rows than lines";
  // Only a last line without a line end, cut, is left out.
  if (rows + 1 < lines.size() || (rows + 1 == lines.size() && lastEnded))
    return travo::StrFormat("%zu rows of its %zu lines", rows, lines.size());
  if (cut && rows < whole) return travo::StrFormat("%zu rows of its %zu whole lines", rows, whole);
  const size_t first = layout == 7 ? 2 : 0;
  for (size_t r = 0; r < rows; ++r) {
    std::vector<double> numbers;
    const CStokesVector& v = const_cast<CMeasurementSOP*>(sop)->GetStokesRows()[static_cast<int>(r)];
    const float shown[4] = {v.S0, v.S1, v.S2, v.S3};
    if (!StrictNumbers(lines[r], numbers, layout)) {
      // Its values are no numbers of the line: unknown, and told.
      for (size_t k = 0; k < 4; ++k)
        if (!std::isnan(shown[k]))
          return travo::StrFormat("row %zu shows %g from a line that does not hold the %zu numbers of the first", r + 1,
                                  static_cast<double>(shown[k]), layout);
      if (!told) return travo::StrFormat("row %zu unknown and no damage told", r + 1);
      continue;
    }
    for (size_t k = 0; k < 4; ++k)
      if (!SameFloat(shown[k], static_cast<float>(numbers[first + k])))
        return travo::StrFormat("row %zu value %zu shows %g where its line holds %g", r + 1, k,
                                static_cast<double>(shown[k]), numbers[first + k]);
  }
  return {};
}

std::vector<uint8_t> ElementBytes(CPropertyElement& element) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  element.SerializeStream(ar);
  ar.Close();
  return file.GetBytes();
}

// What of `kept` is none of `whole`'s elements as they are; "" when
// nothing. A child list cut inside keeps the elements it read whole.
std::string Within(const CPropertyList& kept, const CPropertyList& whole) {
  for (int i = 0; i < kept.GetCount(); ++i) {
    CPropertyElement* element = kept.GetElement(i);
    CPropertyElement* original = nullptr;
    for (int j = 0; j < whole.GetCount() && !original; ++j)
      if (whole.GetElement(j)->m_Name == element->m_Name) original = whole.GetElement(j);
    if (!original) return "element \"" + element->m_Name + "\" is none of the file's";
    if (element->m_Type == CPropertyElement::typeChildList && original->m_Type == CPropertyElement::typeChildList) {
      const std::string why = Within(*element->GetChildList(), *original->GetChildList());
      if (!why.empty()) return element->m_Name + ": " + why;
      continue;
    }
    if (ElementBytes(*element) != ElementBytes(*original))
      return "element \"" + element->m_Name + "\" holds another value";
  }
  return {};
}

std::string JudgeSettings(const Sample& sample, const Damage& d, const travo::test::TempDir& dir) {
  const std::string wholePath = dir.File("whole.cfg");
  travo::test::WriteBytes(wholePath, sample.bytes);
  CPropertyList whole;
  if (whole.LoadBinary(wholePath) != 0) return "the undamaged file does not read";
  const std::string path = dir.File("damaged.cfg");
  travo::test::WriteBytes(path, Apply(sample.bytes, d));
  CPropertyList kept;
  std::string damage;
  const int status = kept.LoadBinaryKeepingWhatReads(path, damage);
  if (status != 0 && damage.empty()) return travo::StrFormat("%d and no damage told", status);
  // Zeros in place of a text or a number are what the file holds there: a
  // settings file has nothing that tells them from a value. Nor can it tell
  // where bytes put in or lost begin before the element that no longer
  // reads: the element before it may hold them, and the damage is told.
  if (d.kind != Kind::hole && status == 0) {
    const std::string why = Within(kept, whole);
    if (!why.empty()) return why;
  }
  if (status == 0 && kept.GetCount() != whole.GetCount()) return "elements left out and no damage told";
  return {};
}

std::string Judge(const Sample& sample, const Damage& d) {
  travo::test::TempDir dir;
  if (d.kind == Kind::readError) return JudgeReadError(sample, d, dir);
  switch (sample.form) {
    case Form::tvb:
      return JudgeTvb(sample, d, dir);
    case Form::asc:
      return JudgeAscii(sample, d, dir);
    case Form::settings:
      return JudgeSettings(sample, d, dir);
  }
  return {};
}

std::string Describe(const Sample& sample, const Damage& d) {
  return travo::StrFormat("%s, %s at byte %zu, %zu bytes (file of %zu bytes)", sample.name.c_str(), KindName(d.kind),
                          d.at, d.length, sample.bytes.size());
}

// The generated cases start from the seed of the commit the build was
// configured at (TRAVO_DAMAGE_SEED), or from TRAVO_DAMAGE_SEED in the
// environment, unless RC_PARAMS names one; the seed is printed, so that a
// failure in a run of CI runs again from it.
const bool kSeedChosen = [] {
  const char* given = std::getenv("RC_PARAMS");
  std::string params = given ? given : "";
  if (params.find("seed=") == std::string::npos) {
    const char* chosen = std::getenv("TRAVO_DAMAGE_SEED");
    const std::string seed = chosen && *chosen ? chosen : std::to_string(TRAVO_DAMAGE_SEED);
    params += (params.empty() ? "" : " ") + std::string("seed=") + seed;
    setenv("RC_PARAMS", params.c_str(), 1);
  }
  std::fprintf(stderr, "data_damage_tests: RC_PARAMS=\"%s\"\n", params.c_str());
  return true;
}();

}  // namespace

// Generated damage of every kind, on every kind of file; a failure shrinks
// to the smallest damage that breaks the rule.
RC_GTEST_PROP(DamagedFiles, EveryValueShownIsTheFilesOrToldAsUnknown, ()) {
  const std::vector<Sample>& samples = Samples();
  const size_t which = *rc::gen::inRange<size_t>(0, samples.size()).as("sample");
  const Sample& sample = samples[which];
  Damage d;
  d.kind = static_cast<Kind>(*rc::gen::inRange(0, static_cast<int>(Kind::count)).as("kind"));
  d.at = *rc::gen::inRange<size_t>(0, sample.bytes.size()).as("at");
  d.length = *rc::gen::inRange<size_t>(1, 8193).as("length");
  d = Placed(sample, d);
  RC_TAG(sample.name);
  const std::string why = Judge(sample, d);
  RC_LOG() << Describe(sample, d) << ": " << why << "\n";
  RC_ASSERT(why.empty());
}

// The cases the generator found, each kept as it shrank (and placed: a
// flip at the byte of its field).
TEST(DamagedFiles, FoundCasesHoldTheRule) {
  const struct {
    const char* sample;
    Kind kind;
    size_t at, length;
  } kCases[] = {
      // Zeros in place of the series' count: a series of no records,
      // opened with no word.
      {"pmd", Kind::zeroTail, 4, 12},
      {"pdl", Kind::hole, 4, 8},
      // The count and the properties' tag zeroed: the records behind are
      // no part of a series of none.
      {"pmd", Kind::hole, 4, 9},
      // Cut inside the series' properties, or inside the first record's
      // header: "Unexpected file format.", the cut not told.
      {"pmd", Kind::zeroTail, 16, 1},
      {"pmd", Kind::cut, 66, 1},
      // Zeros from inside a wavelength cell on: its zero bytes may be its
      // own.
      {"pmd", Kind::zeroTail, 171, 3},
      // Zeros where the series' properties or its first record begin, or
      // in place of its properties' length: refused, never told.
      {"pmd", Kind::zeroTail, 16, 8},
      {"per", Kind::hole, 16, 4},
      {"sop", Kind::hole, 16, 4},
      // The first record's document type zeroed, and the counts of a SOP
      // table: refused, never told.
      {"sop", Kind::hole, 28, 4},
      {"jarn", Kind::hole, 36, 20},
      // The header of a series' second record zeroed: refused, never told.
      {"per-series", Kind::hole, 5477, 5},
      // A NUL byte inside a line of a text: the numbers read up to it.
      {"sop-text", Kind::hole, 1667, 1},
      {"sop-text", Kind::zeroTail, 596, 1},
      // NUL bytes put in where a settings element's name is read: an
      // element of that name kept.
      {"settings", Kind::nulRun, 28, 15},
      {"settings", Kind::nulRun, 36, 3},
      // The flag of a result in powers zeroed: a result in losses, as the
      // file holds it.
      {"per-series", Kind::hole, 5252, 2240},
      // Zeros behind a cut inside a property list: elements without a name.
      {"sop-series", Kind::zeroTail, 9696, 45},
      // A row count made larger than a record holds: refused, never told.
      {"per-series", Kind::flip, 5497, 31},
      // A row count made larger by just the bytes behind the table: its
      // cells took the end tag.
      {"jarn", Kind::flip, 56, 2},
      // A block's length made larger by 16: the record read on into the
      // next one's table, taken for its own.
      {"per-series", Kind::flip, 5457, 4},
      // A block repeated holds its records twice, and the series says so.
      {"sop-series", Kind::repeat, 9769, 3400},
      // A block repeated whose copy ends where a record's cells begin, and
      // that holds as many cells of the record before as the header counts,
      // then that record's blocks: a record whole to any reader, its header
      // one record's, its cells and properties another's.
      {"per-series", Kind::repeat, 3444, 2057},
      {"sop-series", Kind::repeat, 6460, 3445},
      // ... whose table's cells end where the end tag of a record without
      // rows begins: the bytes between are its cells.
      {"sop-series", Kind::repeat, 6661, 3244},
  };
  for (const auto& c : kCases) {
    const std::vector<Sample>& samples = Samples();
    const auto sample =
        std::find_if(samples.begin(), samples.end(), [&](const Sample& s) { return s.name == c.sample; });
    ASSERT_NE(sample, samples.end()) << c.sample;
    const Damage d{c.kind, c.at, c.length};
    EXPECT_EQ(Judge(*sample, d), "") << Describe(*sample, d);
  }
}
