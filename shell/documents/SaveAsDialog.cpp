#include "SaveAsDialog.h"

#include "FileUtils.h"
#include "PromptHost.h"
#include "services/AppCounters.h"
#include "services/AppDocuments.h"

namespace travo {

std::string AskSavePath(const std::string& offered) {
  IAppDocuments& app = AppDocuments();
  FileDialogRequest request;
  request.open = false;
  request.filter = "Trevanor Binary (*.tvb)|*.tvb|Trevanor ASCII (*.asc)|*.asc|All Files (*.*)|*.*||";
  request.defaultName = offered.empty() ? app.GetDocumentFolder() + "*.tvb" : offered;
  bool chosen;
  {
    ScopedMessageBoxCount modal;
    chosen = PromptHost().FileDialog(request);
  }
  if (!chosen || request.paths.empty()) return {};
  std::string path = request.paths.front();
  std::string extension;
  SplitExtension(GetFileNameOfPath(path), extension);
  if (extension.empty()) path += ".tvb";
  std::string folder = GetFolderOfPath(path);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  app.SetDocumentFolder(folder);
  app.SetLastSavePath(path);
  return path;
}

}  // namespace travo
