// Framing helpers shared by the readers and writers of .tvb records.
//
// A .tvb stream is a sequence of tagged records, big-endian: a 32-bit tag
// whose upper 16 bits are 0x1973, for most tags a 32-bit payload length, then
// the payload. A stored record opens with the document header (0x19730806
// and a document type id) and closes with the end tag.
//
// Readers here never trust a length or count from the stream: each one is
// checked against the bytes that remain before anything is allocated or
// skipped, and a length that runs past the end of the file raises end of
// file (a file cut short), which the record readers take as the end of the
// record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Archive.h"

class CPropertyList;

namespace travo::tvb {

// Tags.
inline constexpr uint32_t kTagDocument = 0x19730806;        // + document type id
inline constexpr uint32_t kTagSopTable = 0x19730002;        // SOP rows (no length)
inline constexpr uint32_t kTagObsoleteDouble = 0x19730006;  // one double, no length
inline constexpr uint32_t kTagLambdaLog = 0x19730015;       // wavelength log's own stream
inline constexpr uint32_t kTagTimeScale = 0x19730016;
inline constexpr uint32_t kTagSopSettings = 0x19730017;  // older SOP files only
inline constexpr uint32_t kTagEnd = 0x19730019;
inline constexpr uint32_t kTagPmdTable2 = 0x19730021;
inline constexpr uint32_t kTagPmdTable3 = 0x19730022;
inline constexpr uint32_t kTagAbsolutePower = 0x19730023;
inline constexpr uint32_t kTagProperties = 0x19730024;
inline constexpr uint32_t kTagTable = 0x19730025;
inline constexpr uint32_t kTagSubRecord = 0x19730027;
inline constexpr uint32_t kTagTitle = 0x19730028;
inline constexpr uint32_t kTagWavelengthScale = 0x19730029;
inline constexpr uint32_t kTagPmdTable3b = 0x1973002A;
inline constexpr uint32_t kTagWavelengthColumn = 0x1973002B;  // table record
inline constexpr uint32_t kTagColumnNames = 0x1973002C;       // table record
inline constexpr uint32_t kTagColumnUnits = 0x1973002D;       // table record
inline constexpr uint32_t kTagColumnFormats = 0x1973002E;     // table record
inline constexpr uint32_t kTagFrequencyColumn = 0x1973002F;   // table record
inline constexpr uint32_t kTagMeasurementType = 0x19730030;   // table record
inline constexpr uint32_t kTagSeries = 0x19730018;            // series header
inline constexpr uint32_t kTagMarkers = 0x19730031;

// Document type ids of the header.
inline constexpr uint32_t kDocSopRead = 1;  // accepted when reading
inline constexpr uint32_t kDocSop = 2;
inline constexpr uint32_t kDocPmdBasic = 3;
inline constexpr uint32_t kDocPmdFull = 4;

// Records nest (sub-records in sub-records); a deeper nesting than this is
// not something the program writes, and is treated as a record that is not
// understood.
inline constexpr int kMaxNesting = 32;

// The path of the archive's file, for exceptions and log lines.
std::string ArchivePath(const CArchive& ar);

// Raises CArchiveException::badIndex naming the archive's file: the stream
// holds a record of a form this reader does not accept.
[[noreturn]] void ThrowBadRecord(const CArchive& ar);
// Reads the document tag and returns the document type id behind it; a
// stream that does not start with the tag is a bad record.
uint32_t ReadDocumentId(CArchive& ar);

// Raises end of file unless `bytes` can still be read.
void RequireRemaining(CArchive& ar, uint64_t bytes);

// A 32-bit big-endian length that the remaining bytes can hold (else end of
// file).
uint32_t ReadLength(CArchive& ar);

// Skips n bytes of a loading archive; end of file when fewer remain (nothing
// is skipped then).
void Skip(CArchive& ar, uint64_t n);

// Moves a loading archive to an absolute file position.
void SeekTo(CArchive& ar, uint64_t position);

// A record's or a series' property block (the list's length, which frames
// it, its count and its elements), read into `list`; reading goes on behind
// the block whatever it holds. Elements that do not fill the block as the
// count says (a count a flipped bit made larger or smaller, a length inside
// an element that leaves the elements out of step) are damage: the list
// takes every element read whole, from the first up to the block's end or
// to the first that does not read (no element of a known type with a
// name), and the damage, saying what was lost, is noted on the archive and
// returned. "" for a block that reads whole. `lost`, when given, says
// whether elements were lost (not only the count wrong).
std::string ReadPropertyBlock(CArchive& ar, CPropertyList& list, bool* lost = nullptr);

// A payload of `length` bytes that starts with one int32: true and `value`
// read when the payload holds it; any bytes beyond it are skipped, and a
// shorter payload is skipped whole (false, `value` untouched).
bool ReadInt32Payload(CArchive& ar, uint32_t length, int32_t& value);

// A payload of `length` bytes that starts with two doubles, the same way.
bool ReadDoublePairPayload(CArchive& ar, uint32_t length, double& first, double& second);

// A float table stored column by column (all rows of column 0, then of
// column 1, ...), each float as its big-endian bit pattern. In memory the
// table is row-major: row r's column c is src[r * stride + offsets[c]].
// Both directions make one pass over the rows, in blocks, and move each
// block of a column to or from its place in the file; the archive's file
// must be seekable. A table of up to 16 MiB is written in one block, its
// columns one after the other in file order. Reading raises end of file
// before anything is read when the table is not all there; a column whose
// offset is negative is read and dropped.
void WriteFloatTable(CArchive& ar, const float* src, size_t rows, size_t stride, const int* offsets, size_t columns);
void ReadFloatTable(CArchive& ar, float* dest, size_t rows, size_t stride, const int* offsets, size_t columns);

// The part of such a float table that a file cut inside it still holds:
// its first `cells` cells (CellsLeft), in file order (column 0's rows
// first), go to their places in the first `keptRows` rows of `dest` (the
// cells of later rows are read and dropped); the rest of `dest` is left as it
// is. The caller then ends the record (EndAtDataEnd).
void ReadCutFloatTable(CArchive& ar, float* dest, size_t rows, size_t keptRows, size_t stride, const int* offsets,
                       size_t columns, uint64_t cells);

// Where the bytes that carry data end. A whole file (one that ends with an
// end tag) holds data to its end. In any other file a run of zero bytes that
// reaches the end is what a crash or an interrupted copy leaves in place of
// what was not written: no values, no records; its data end where that run
// starts. Found once for the archive.
uint64_t DataEnd(CArchive& ar);

// The 4-byte cells from the archive's position to the data end. A cell the
// data end cuts counts: its zero bytes are the value's own (1.0f ends in two
// of them).
uint64_t CellsLeft(CArchive& ar);

// Ends the reading of a record whose file ends inside it: when zeros follow
// its data, they are named as the damage (the table of `rows` rows, when
// given, holds them) and skipped; then end of file is raised, which ends the
// record with what was read.
[[noreturn]] void EndAtDataEnd(CArchive& ar, uint64_t rows = UINT64_MAX);

// Raises end of file unless columns x rows cells of `cellBytes` each remain.
// When they do not and the file still ends as a whole record does (the end
// tag last), the file was not cut: its count is wrong, and the record is
// refused as damaged (DamagedRecord) instead.
void RequireTable(CArchive& ar, uint64_t columns, uint64_t rows, uint64_t cellBytes);

// True when the archive's file ends with an end tag and its zero length, as
// every completely written record and series does; a file cut short ends
// elsewhere. The archive stays where it was.
bool EndsWithEndTag(CArchive& ar);

// Notes `what` as the archive's damage and raises
// CArchiveException::badIndex: the record cannot be read as it claims.
[[noreturn]] void DamagedRecord(CArchive& ar, const std::string& what);

// Every tag has 0x1973 in its upper half; any other word where a tag must
// be is no part of a record (zeros a crash left, a reader out of step).
constexpr bool IsTag(uint32_t word) { return (word >> 16) == 0x1973; }

// True when the next word is a tag or the file has less than a word left;
// the archive stays where it was.
bool TagOrEndNext(CArchive& ar);

// True unless the blocks from the archive's position on are out of step
// before `end`: a word that is no tag, or a length that runs past `end`,
// before an end tag (or a block without a length, which cannot be followed)
// is met. The archive stays where it was. A table without a length of its
// own is checked this way: a wrong row count leaves its reader inside other
// bytes, where the blocks do not follow one another. At most
// kMaxBlocksWalked blocks are walked; blocks that follow one another that
// far count as in step (the record's reader refuses a record of more).
bool BlocksFollow(CArchive& ar, uint64_t end);

// The bytes from `position` on are no record: a whole file (one that ends
// with an end tag) is refused as damaged; any other file is taken as one cut
// at `position`: the archive moves to the end of the file and raises end of
// file, so that the readers keep what came before, as for a file cut short.
// The damage names `what`, or the position when `what` is empty.
[[noreturn]] void NoRecordFrom(CArchive& ar, uint64_t position, const std::string& what = {});

// After the cells of a table that has no length of its own (a PMD or SOP
// table of `rows` x `columns`): returns when a tag follows, or in a whole file
// blocks that lead to its end. Otherwise the counts are wrong or the bytes
// behind are none of a record: `drop` empties the record, whose rows cannot be
// vouched for, and the reading ends there as NoRecordFrom says, naming the
// table's counts.
void EndOfTableOrDamage(CArchive& ar, uint64_t rows, uint64_t columns, const std::function<void()>& drop);

// How many blocks one record may hold beyond what a measurement holds (a
// block whose tag the record met before, or one of no known kind) before the
// rest of it is taken for damage. A record the program writes holds each
// kind of block once, but for a few sub-records; a run of such blocks is what
// a stream of zeros, noise or a crafted file looks like, and reading past the
// limit would only cost time.
inline constexpr int kMaxUnknownTags = 1024;

// The blocks of one record as its reader meets them: counts those beyond
// what a measurement holds and ends the reading at the limit.
class BlockBudget {
 public:
  BlockBudget();
  // Notes a block of `tag` that starts at `position`; counts it when the
  // record met the tag before.
  void Visit(CArchive& ar, uint32_t tag, uint64_t position);
  // Counts the block just visited as one of no known kind (once, also when
  // it is a repeat).
  void Unknown(CArchive& ar);
  // The blocks counted so far.
  int Extra() const { return m_extra; }
  // The block just visited is of a tag the record met before.
  bool Repeated() const { return m_counted; }

 private:
  void Count(CArchive& ar);

  uint64_t m_first = 0;                // one bit per tag whose lower half is below 64
  std::unique_ptr<uint64_t[]> m_seen;  // one bit per tag's lower half, made when needed
  uint64_t m_position = 0;
  bool m_counted = false;
  int m_extra = 0;
};

// How many blocks BlocksFollow walks at most: a record that holds more is
// refused by its reader at kMaxUnknownTags.
inline constexpr int kMaxBlocksWalked = 2 * kMaxUnknownTags + 64;

// A read that is given up: while a scope is alive on a thread, the readers of
// that thread ask `cancelled` between blocks and table parts and raise
// CArchiveException::genericException once it says yes.
class CancelScope {
 public:
  explicit CancelScope(std::function<bool()> cancelled);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  std::function<bool()> m_cancelled;
  const std::function<bool()>* m_outer;
};

// Raises CArchiveException::genericException when the read of this thread
// was given up.
void CheckCancelled(const CArchive& ar);

// A 32-bit length field written as a placeholder and patched with the byte
// count of what follows it once that is written. The archive must store to
// a seekable file.
class LengthPatch {
 public:
  LengthPatch(CArchive& ar, uint32_t placeholder);
  // Writes the byte count since the placeholder into it and returns to the
  // end. Raises CArchiveException when the payload exceeds 32 bits.
  void Finish();

 private:
  CArchive& m_ar;
  uint64_t m_lengthPosition;
};

// Counts nested record reads on this thread for the life of the object.
class NestingGuard {
 public:
  NestingGuard();
  ~NestingGuard();
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  // True while the nesting is within kMaxNesting.
  bool Allowed() const;

 private:
  int m_depth;
};

}  // namespace travo::tvb
