// Saving one result: the record a device or measurement application shows,
// written by File > Save and Save As, Quick Save, the remote "Save", the
// question at Exit and the copy a stop signal keeps. Every one of them goes
// through SaveResultFile, so a result has one form on disk whichever way it
// was saved.
//
// That form is the record's own stream (CMeasurementGeneric::SaveBinaryFile):
// the document header and the record's tags, without a series header. The
// history, data logging and the applications' raw files have always been
// written so, CMeasurementGeneric::LoadFile reads only this form, and a
// stored document opens it as a series of one record. A name ending in
// ".asc" (in any case) gets the record's text rows instead, the form the
// program opens ".asc" files in; they are written from a copy, so the shown
// record keeps its axis.
//
// A stored document of several records keeps its series stream
// (CStoredDoc::DoSave); it is no single result.
#pragma once

#include <string>

class CMeasurementGeneric;

namespace travo {

// `result` to `path` in the form above: 0; 79 when the file cannot be
// written (the file on disk is then as it was; `error`, when given, says
// why); for ".asc" 17 when the record has no text form (neither a SOP nor a
// PMD record).
int SaveResultFile(CMeasurementGeneric& result, const std::string& path, std::string* error = nullptr);

// What the user is told of a document or result not saved to `path`: the
// file and, when known, the cause (a full disk, a folder that takes no
// file).
std::string FailedSaveText(const std::string& path, const std::string& cause);
// The same for a table exported to `path`: its own words, so that the log
// tells a failed Export from a failed save of the same file.
std::string FailedExportText(const std::string& path, const std::string& cause);

// Quick Save: the result under the next quick-save name
// (CMeasurementGeneric::QuickSave, which logs "Saved as %s" or "File not
// saved !"), then its history copy; the quick save's status.
int QuickSaveResult(CMeasurementGeneric& result);

}  // namespace travo
