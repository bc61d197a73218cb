// A control bar that is offered stored documents as the application opens
// them (the post-processing bar). The frame asks its application bar's
// dialog for this interface; a bar without it takes no documents and is
// shown whatever the user works on.
#pragma once

class CObject;

namespace travo {

class IDocumentBar {
 public:
  virtual ~IDocumentBar() = default;
  // True when the bar took the document (it keeps no ownership).
  virtual bool SetDocument(CObject* document) = 0;
  // Whether the bar works on the document the user has in front now (the
  // active window's); the frame keeps a bar that does not out of sight.
  virtual bool TakesActiveDocument() { return true; }
};

}  // namespace travo
