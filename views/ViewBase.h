// What the document views (the chart view and the Poincaré view) share: the
// binding to their document, the device that document belongs to, the frame
// that holds them, their command routing and their tool tips.
//
// A view is a QWidget and a CCmdTarget: its commands (tool bar, menus,
// accelerators) are mapped with MapCommand / MapUpdateCommandUI and reach it
// through OnCmdMsg from whoever routes commands to the active view.
//
// The document is a CObject of one of two kinds:
// - a stored measurement document (CStoredDoc): the view's device is the
//   gallery device that holds it (CStoredDoc::FindOwningDevice);
// - a live document of a device: any document that implements
//   travo::ILiveDocument (LiveDocument.h; the document templates'
//   CTrevanorDoc implements it); the view's device is the document's device.
//
// The application's windows are reached through travo::IViewHost, which the
// part owning the document templates installs; without it a view shows no
// new document windows.
#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "LiveDocument.h"
#include "Object.h"
#include "bars/CmdTarget.h"
#include "services/ScopedService.h"

class CDeviceGeneric;
class CMeasurementGeneric;
class CStoredDoc;

namespace travo {

// What views ask of the application's document windows.
class IViewHost {
 public:
  virtual ~IViewHost() = default;
  // Shows the record in a new document window (a new gallery document).
  virtual void ShowMeasurement(CMeasurementGeneric* record) = 0;
  // Runs one of the application's own commands (a view's context menu
  // offers some, such as "PDL Calibration"); the quiet default does nothing.
  virtual void RunApplicationCommand(unsigned /*id*/) {}
};

IViewHost& ViewHost();
// Installs the host; null restores the quiet default, which shows nothing.
void SetViewHost(IViewHost* host);
using ScopedViewHost = ScopedService<IViewHost, ViewHost, SetViewHost>;

}  // namespace travo

class CViewBase : public QWidget, public CCmdTarget {
  Q_OBJECT
  DECLARE_DYNAMIC(CViewBase)

 public:
  explicit CViewBase(QWidget* parent = nullptr);
  ~CViewBase() override;

  // The document the view shows (not owned); set before OnInitialUpdate.
  void SetDocument(CObject* document) { m_pDocument = document; }
  // The document when it is a stored document, else null.
  CStoredDoc* GetStoredDoc() const;
  // The live document's interface, else null.
  travo::ILiveDocument* GetLiveDocument() const;
  // For a stored document the device that holds it, otherwise the live
  // document's device; null when none.
  CDeviceGeneric* GetDevice() const;

  // The frame that holds the view (its MDI child window), or null when the
  // view stands alone.
  QWidget* GetParentFrame() const;
  // Posts a close to the frame (it goes away after the present event).
  void PostCloseFrame();
  // A close was posted and has not yet run: the window is on its way out
  // and must not be brought forward again.
  bool IsClosePending() const { return m_bClosePending; }
  // Makes the frame the active one again.
  void ActivateFrame();
  // A click on one of the view's plot tabs: the device opens that plot with
  // its other windows of that kind closed (CDeviceGeneric::OpenPlot). A
  // window of this kind opened for it takes this frame's place and size, so
  // the window the user looks at stays where it was instead of cascading
  // away; one of the other kind opens beside this one, which stays.
  void SwitchToPlot(int plot);

  // The tool tip of a control: its string-table text; none hides the tip.
  virtual std::optional<std::string> GetToolTipText(int controlId) const;

 protected:
  // Tool tips over the view's controls (by their control ids).
  bool event(QEvent* event) override;

 private:
  CObject* m_pDocument = nullptr;
  bool m_bClosePending = false;
};
