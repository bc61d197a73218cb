// The stored document's PDL calibration as the user runs it: what is asked
// (the resolution, where the calibration data comes from, the files) and
// what is told; the calculation is the document's (CStoredDoc::CalibratePdl).
#pragma once

class CStoredDoc;

namespace travo {

// Takes the numeric engine for the whole run; without one, or for a
// document that is no SOP document, nothing happens (17). A SOP document
// without a wavelength sweep says "PDL calibration can only be performed
// with a wavelength sweep.". Then the form (section "PDLDialog":
// "Resolution [nm]:" 0.5, "Cal. data:" None|File|Flash); with File the
// calibration file is chosen and read before the run and the result written
// to a file chosen after it (the profile's "RecentOpen" folders
// "FilePathCalFileLoad" and "FilePathCalFileSave" to start from,
// "FilePathBin" the file chosen last). A cancel at any question ends
// without a message (17). Otherwise "MATLAB script finished." (0) or "An
// error occurred." (-1): also when the calibration file cannot be read, the
// script gives no result to write, or the result cannot be written.
int RunPdlCalibration(CStoredDoc& document);

}  // namespace travo
