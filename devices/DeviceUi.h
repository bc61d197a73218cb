// The windows a device opens, reached without Qt Widgets: control bars and
// their docking holders, the context menu being filled, the document
// templates and plot views, the report writer, the data-logging wizard and
// status window, the server-properties sheet and the Ctrl key.
//
// The Qt side installs a host (SetDeviceUi) and registers the bar factories
// by bar class name. Without them every window answers like a dialog the user
// closed at once: no template, no view, no bar, the wizard and the sheet
// cancelled, the report not written, the Ctrl key up. Tests install a
// RecordingDeviceUi (ScopedDeviceUi).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Object.h"
#include "services/ScopedService.h"

class CPropertyList;

namespace travo {

// A device's control bar, as the device sees it.
class IDeviceBar {
 public:
  virtual ~IDeviceBar() = default;

  // The target name the bar sends its commands to.
  virtual void SetCommandTarget(const std::string& target) = 0;
  virtual std::string GetCommandTarget() const = 0;
  // Re-read the device: after a change the device announces (two numbers and
  // an update hint), or wholly.
  virtual void UpdateFromDevice(int a, int hint, int c) = 0;
  virtual void RefreshFromDevice() = 0;
  // The bar window's caption and the bar's class name.
  virtual std::string GetCaption() const = 0;
  virtual std::string GetClassName() const = 0;
  // Docking values: allowed sides (0xA000 when new), dock-bar id (0xE81B when
  // new) and the docking flag (1 when new).
  virtual unsigned GetDockingSides() const = 0;
  virtual unsigned GetDockBarId() const = 0;
  virtual unsigned GetDockingFlag() const = 0;
  // The bar object itself when this is a view of it, so that a device can
  // reach the bar's own interfaces (BarInterface); null when none.
  virtual CObject* GetBarObject() { return nullptr; }
};

// The docking window that embeds one bar; destroying it destroys the bar.
class IBarHolder {
 public:
  virtual ~IBarHolder() = default;
  virtual IDeviceBar& Bar() = 0;
  virtual void Show(bool shown) = 0;
  virtual bool IsShown() const = 0;
};

// The interface `T` of the bar in `holder` (the bar view itself or the bar
// object behind it); null without a holder or when the bar has none.
template <class T>
T* BarInterface(IBarHolder* holder) {
  if (!holder) return nullptr;
  if (auto* direct = dynamic_cast<T*>(&holder->Bar())) return direct;
  return dynamic_cast<T*>(holder->Bar().GetBarObject());
}

// Makes the docking holder and bar of one bar class for a device. Registered
// by the Qt side under the bar's class name.
using BarFactory =
    std::function<std::unique_ptr<IBarHolder>(CObject* device, const std::string& title, unsigned barId)>;
// Registers (or with an empty factory removes) the factory of a bar class.
void RegisterBarFactory(const std::string& barClass, BarFactory factory);
// A new holder with its bar, or null when no factory of that class is
// registered.
std::unique_ptr<IBarHolder> CreateDeviceBar(const std::string& barClass, CObject* device, const std::string& title,
                                            unsigned barId);
// Whether a factory is registered under that bar class name.
bool IsBarFactoryRegistered(const std::string& barClass);

// The context menu being filled or updated for the device browser.
class IMenuBuilder {
 public:
  virtual ~IMenuBuilder() = default;
  // Appends an entry (enabled, unchecked).
  virtual void AddItem(unsigned id, const std::string& text) = 0;
  virtual void Enable(unsigned id, bool enabled) = 0;
  virtual void Check(unsigned id, bool checked) = 0;
  // The entry a double click runs; 0 when there is none yet.
  virtual unsigned GetDefaultItem() const = 0;
  virtual void SetDefaultItem(unsigned id) = 0;
};

// A document template: the kind of window that shows one kind of plot.
class IDocumentTemplate {
 public:
  virtual ~IDocumentTemplate() = default;
  virtual unsigned GetViewId() const = 0;
  // A new document of this template owned by `device` (null when none can
  // be made).
  virtual CObject* CreatePlotDocument(CObject* device) = 0;
};

// An open chart or Poincaré-sphere window showing one plot of a device.
class IPlotView {
 public:
  enum class Kind { Chart, Sphere };
  virtual ~IPlotView() = default;

  virtual Kind GetKind() const = 0;
  virtual CObject* GetDevice() const = 0;
  // The template of the view's document.
  virtual IDocumentTemplate* GetTemplate() const = 0;
  // Which plot the view shows: a chart's data-set index, a sphere's
  // measurement kind.
  virtual int GetPlotIndex() const = 0;
  virtual void Redraw() = 0;
  // Chart only.
  virtual void SetOptions(unsigned options) = 0;
  virtual void SetDisplaySwitches(bool on) = 0;
  // Writes the chart or sphere as an image file of the given size (pixels).
  virtual void SaveImage(const std::string& path, int size) = 0;
  // Asks the view's frame to close (posted: the view goes away later).
  virtual void PostClose() = 0;
  // Destroys the view's frame now; the view is gone afterwards.
  virtual void DestroyFrame() = 0;
};

// The modal "Measurement Properties" sheet of a measurement document: a page
// that edits the entries of one property list, a comment page and a page of
// check boxes for the boolean entries of another list. The pages edit the
// lists in place; null leaves a page empty.
struct MeasurementPropertiesSheet {
  std::string caption = "Measurement Properties";
  CPropertyList* properties = nullptr;  // the property-list page
  CPropertyList* comment = nullptr;     // the comment page edits its "Comment"
  CPropertyList* checkBoxes = nullptr;  // the check-box page
  // Called after each Apply that wrote a page: the lists hold the applied
  // values whatever closes the sheet, so the owner takes them in now.
  std::function<void()> onApply;
};

// The modeless data-logging status window.
class ILoggingWindow {
 public:
  virtual ~ILoggingWindow() = default;
  // Refreshes the countdown and the counters from the device.
  virtual void UpdateStatus() = 0;
};

class IDeviceUi {
 public:
  virtual ~IDeviceUi() = default;

  // The document template registered under a view id; null when none.
  virtual IDocumentTemplate* GetDocTemplate(unsigned viewId) = 0;
  // Opens (or brings forward) the window of one plot of a device; null when
  // no window could be opened.
  virtual IPlotView* OpenPlotWindow(CObject* device, int plot, bool activate) = 0;
  // Every open plot view, of all devices.
  virtual std::vector<IPlotView*> GetOpenViews() = 0;
  // Writes the device's report (HTML or RTF by the template) into `path`;
  // 0 when written.
  virtual int WriteReport(CObject* device, const std::string& path) = 0;
  // The data-logging wizard on the device's settings; 2 when cancelled.
  virtual int RunDataLogWizard(CPropertyList& settings) = 0;
  // A new status window for a device that starts logging; null when none.
  virtual std::unique_ptr<ILoggingWindow> CreateLoggingWindow(const std::string& text, CObject* device) = 0;
  // The modal "Device Server Properties" sheet; its result (2 = cancelled).
  virtual int ShowServerPropertiesSheet(CObject* device) = 0;
  // Whether the Ctrl key is held now.
  virtual bool IsCtrlKeyDown() = 0;
  // The modal measurement properties sheet; 1 (OK) when the user confirmed
  // it, 2 when cancelled. A host without it answers like a sheet cancelled at
  // once.
  virtual int ShowMeasurementProperties(MeasurementPropertiesSheet&) { return 2; }
};

IDeviceUi& DeviceUi();
// Installs the window host; null restores the closed default. The caller
// keeps the object alive while it is installed.
void SetDeviceUi(IDeviceUi* ui);
using ScopedDeviceUi = ScopedService<IDeviceUi, DeviceUi, SetDeviceUi>;

// Answers like a dialog closed at once.
class ClosedDeviceUi : public IDeviceUi {
 public:
  IDocumentTemplate* GetDocTemplate(unsigned) override { return nullptr; }
  IPlotView* OpenPlotWindow(CObject*, int, bool) override { return nullptr; }
  std::vector<IPlotView*> GetOpenViews() override { return {}; }
  int WriteReport(CObject*, const std::string&) override { return -1; }
  int RunDataLogWizard(CPropertyList&) override { return 2; }
  std::unique_ptr<ILoggingWindow> CreateLoggingWindow(const std::string&, CObject*) override { return nullptr; }
  int ShowServerPropertiesSheet(CObject*) override { return 2; }
  bool IsCtrlKeyDown() override { return false; }
};

// For tests: a bar that keeps what it is told, with the docking values of a
// new bar.
class RecordingDeviceBar : public IDeviceBar {
 public:
  RecordingDeviceBar(std::string caption, std::string className);
  void SetCommandTarget(const std::string& target) override { m_target = target; }
  std::string GetCommandTarget() const override { return m_target; }
  void UpdateFromDevice(int a, int hint, int c) override;
  void RefreshFromDevice() override { ++m_refreshCount; }
  std::string GetCaption() const override { return m_caption; }
  std::string GetClassName() const override { return m_className; }
  unsigned GetDockingSides() const override { return 0xA000; }
  unsigned GetDockBarId() const override { return 0xE81B; }
  unsigned GetDockingFlag() const override { return 1; }

  int RefreshCount() const { return m_refreshCount; }
  // "a,hint,c" of every UpdateFromDevice.
  const std::vector<std::string>& Updates() const { return m_updates; }

 private:
  std::string m_caption;
  std::string m_className;
  std::string m_target;
  int m_refreshCount = 0;
  std::vector<std::string> m_updates;
};

// For tests: a menu that keeps its entries.
class RecordingMenu : public IMenuBuilder {
 public:
  struct Item {
    unsigned id = 0;
    std::string text;
    bool enabled = true;
    bool checked = false;
  };
  void AddItem(unsigned id, const std::string& text) override;
  void Enable(unsigned id, bool enabled) override;
  void Check(unsigned id, bool checked) override;
  unsigned GetDefaultItem() const override { return m_default; }
  void SetDefaultItem(unsigned id) override { m_default = id; }

  // The entry of that id (added on first use by Enable or Check).
  const Item& At(unsigned id);
  const std::vector<Item>& Items() const { return m_items; }

 private:
  Item& Find(unsigned id);
  std::vector<Item> m_items;
  unsigned m_default = 0;
};

class RecordingDeviceUi;

// For tests: a plot view that records what it is asked in its host's call
// list and leaves the host's open views when closed.
class RecordingPlotView : public IPlotView {
 public:
  RecordingPlotView(RecordingDeviceUi& host, Kind kind, CObject* device, IDocumentTemplate* documentTemplate,
                    int plotIndex);
  Kind GetKind() const override { return m_kind; }
  CObject* GetDevice() const override { return m_device; }
  IDocumentTemplate* GetTemplate() const override { return m_template; }
  int GetPlotIndex() const override { return m_plotIndex; }
  // Recorded as "<verb> <plot>": "Redraw", "SetOptions <n>",
  // "SetDisplaySwitches <0|1>", "SaveImage <path> <size>", "PostClose",
  // "DestroyFrame".
  void Redraw() override;
  void SetOptions(unsigned options) override;
  void SetDisplaySwitches(bool on) override;
  void SaveImage(const std::string& path, int size) override;
  void PostClose() override;
  void DestroyFrame() override;

 private:
  void Record(const std::string& call);
  RecordingDeviceUi& m_host;
  Kind m_kind;
  CObject* m_device;
  IDocumentTemplate* m_template;
  int m_plotIndex;
};

// For tests: a template that makes plain documents the host owns.
class RecordingDocumentTemplate : public IDocumentTemplate {
 public:
  RecordingDocumentTemplate(unsigned viewId, IPlotView::Kind kind) : m_viewId(viewId), m_kind(kind) {}
  unsigned GetViewId() const override { return m_viewId; }
  IPlotView::Kind GetKind() const { return m_kind; }
  // Gives a fresh CObject; the owner of the last one made is kept.
  CObject* CreatePlotDocument(CObject* device) override;
  CObject* LastOwner() const { return m_lastOwner; }

 private:
  unsigned m_viewId;
  IPlotView::Kind m_kind;
  std::vector<std::unique_ptr<CObject>> m_documents;
  CObject* m_lastOwner = nullptr;
};

// For tests: templates by view id, open views, and scripted answers of the
// report writer, the wizard, the sheet and the Ctrl key. Every call is
// recorded in Calls().
class RecordingDeviceUi : public IDeviceUi {
 public:
  RecordingDeviceUi();
  ~RecordingDeviceUi() override;

  IDocumentTemplate* GetDocTemplate(unsigned viewId) override;
  // Recorded: "OpenPlotWindow <plot> <0|1>". Brings forward the open view of
  // that device and plot, else opens one of the kind of the plot's template
  // (the device's GetPlotView; a chart when that is none of this host's).
  IPlotView* OpenPlotWindow(CObject* device, int plot, bool activate) override;
  std::vector<IPlotView*> GetOpenViews() override;
  // Recorded: "WriteReport <path>"; gives the status set (0 at first).
  int WriteReport(CObject* device, const std::string& path) override;
  // Recorded: "RunDataLogWizard"; runs the edit set, then gives the result
  // set (1 at first).
  int RunDataLogWizard(CPropertyList& settings) override;
  // Recorded: "CreateLoggingWindow <text>"; the window records
  // "UpdateStatus" and "~LoggingWindow".
  std::unique_ptr<ILoggingWindow> CreateLoggingWindow(const std::string& text, CObject* device) override;
  // Recorded: "ShowServerPropertiesSheet"; gives the result set (1 at first).
  int ShowServerPropertiesSheet(CObject* device) override;
  // Recorded: "ShowMeasurementProperties <caption>"; runs the edit set, then
  // gives the result set (1 at first).
  int ShowMeasurementProperties(MeasurementPropertiesSheet& sheet) override;
  bool IsCtrlKeyDown() override;

  // Set-up.
  RecordingDocumentTemplate& AddTemplate(unsigned viewId, IPlotView::Kind kind);
  // Opens a view without recording, as if the user had opened it earlier.
  RecordingPlotView& OpenView(CObject* device, int plot, IPlotView::Kind kind, IDocumentTemplate* documentTemplate);
  void SetReportResult(int status);
  void SetWizard(int result, std::function<void(CPropertyList&)> edit = {});
  void SetMeasurementProperties(int result, std::function<void(MeasurementPropertiesSheet&)> edit = {});
  void SetCtrlKeyDown(bool down);

  std::vector<std::string> Calls() const { return m_calls; }
  void Record(const std::string& call) { m_calls.push_back(call); }
  // Removes a view (a closed or destroyed one); later calls no longer see it.
  void RemoveView(IPlotView* view);

 private:
  std::map<unsigned, std::unique_ptr<RecordingDocumentTemplate>> m_templates;
  std::vector<std::unique_ptr<RecordingPlotView>> m_views;
  std::vector<std::unique_ptr<RecordingPlotView>> m_closedViews;
  std::vector<std::string> m_calls;
  int m_reportResult = 0;
  int m_wizardResult = 1;
  std::function<void(CPropertyList&)> m_wizardEdit;
  int m_serverSheetResult = 1;
  int m_measurementSheetResult = 1;
  std::function<void(MeasurementPropertiesSheet&)> m_measurementSheetEdit;
  bool m_ctrlKeyDown = false;
};

}  // namespace travo
