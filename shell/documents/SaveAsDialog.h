// The save-as dialog of the document windows: the user says which file a
// stored document or a result goes to. The documents themselves only write
// to a path they are given (CStoredDoc::DoSave, travo::SaveResultFile).
#pragma once

#include <string>

namespace travo {

// The file-save dialog with the filter "Trevanor Binary (*.tvb)|*.tvb|
// Trevanor ASCII (*.asc)|*.asc|All Files (*.*)|*.*||", offering `offered`,
// else the pattern "*.tvb" in the remembered document folder. A name typed
// without extension gets ".tvb". The chosen file's folder (with a trailing
// "/") becomes the remembered document folder and the file the last save
// path. The chosen path; empty when cancelled.
std::string AskSavePath(const std::string& offered);

}  // namespace travo
