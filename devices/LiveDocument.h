// The live document of a device: the document behind a device's own plot
// windows (the application's CTrevanorDoc). Views read the device from it;
// it lives here, below both the views and the application, so that neither
// needs the other to name it.
#pragma once

class CObject;

namespace travo {

class ILiveDocument {
 public:
  virtual ~ILiveDocument() = default;
  // The device (or measurement application) whose data the document shows.
  virtual CObject* GetDocumentDevice() const = 0;
};

}  // namespace travo
