#include "DeviceUi.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "DeviceGeneric.h"
#include "Format.h"

namespace travo {

namespace {
// The document a recording template makes: a plain object.
class PlotDocument : public CObject {};

ClosedDeviceUi g_closed;
ServiceSlot<IDeviceUi> g_slot{&g_closed};

std::mutex g_barFactoryMutex;
std::map<std::string, BarFactory>& BarFactories() {
  static std::map<std::string, BarFactory> factories;
  return factories;
}

// A status window that tells its host what it is asked.
class RecordingLoggingWindow : public ILoggingWindow {
 public:
  explicit RecordingLoggingWindow(RecordingDeviceUi& host) : m_host(host) {}
  ~RecordingLoggingWindow() override { m_host.Record("~LoggingWindow"); }
  void UpdateStatus() override { m_host.Record("UpdateStatus"); }

 private:
  RecordingDeviceUi& m_host;
};
}  // namespace

IDeviceUi& DeviceUi() { return g_slot.Get(); }
void SetDeviceUi(IDeviceUi* ui) { g_slot.Set(ui); }

void RegisterBarFactory(const std::string& barClass, BarFactory factory) {
  std::lock_guard lock(g_barFactoryMutex);
  if (factory)
    BarFactories()[barClass] = std::move(factory);
  else
    BarFactories().erase(barClass);
}

std::unique_ptr<IBarHolder> CreateDeviceBar(const std::string& barClass, CObject* device, const std::string& title,
                                            unsigned barId) {
  BarFactory factory;
  {
    std::lock_guard lock(g_barFactoryMutex);
    auto it = BarFactories().find(barClass);
    if (it == BarFactories().end()) return nullptr;
    factory = it->second;
  }
  return factory(device, title, barId);
}

bool IsBarFactoryRegistered(const std::string& barClass) {
  std::lock_guard lock(g_barFactoryMutex);
  return BarFactories().count(barClass) != 0;
}

RecordingDeviceBar::RecordingDeviceBar(std::string caption, std::string className)
    : m_caption(std::move(caption)), m_className(std::move(className)) {}

void RecordingDeviceBar::UpdateFromDevice(int a, int hint, int c) {
  m_updates.push_back(StrFormat("%d,%d,%d", a, hint, c));
}

RecordingMenu::Item& RecordingMenu::Find(unsigned id) {
  auto it = std::find_if(m_items.begin(), m_items.end(), [id](const Item& item) { return item.id == id; });
  if (it != m_items.end()) return *it;
  m_items.push_back(Item{id, {}, true, false});
  return m_items.back();
}
void RecordingMenu::AddItem(unsigned id, const std::string& text) { m_items.push_back(Item{id, text, true, false}); }
void RecordingMenu::Enable(unsigned id, bool enabled) { Find(id).enabled = enabled; }
void RecordingMenu::Check(unsigned id, bool checked) { Find(id).checked = checked; }
const RecordingMenu::Item& RecordingMenu::At(unsigned id) { return Find(id); }

RecordingPlotView::RecordingPlotView(RecordingDeviceUi& host, Kind kind, CObject* device,
                                     IDocumentTemplate* documentTemplate, int plotIndex)
    : m_host(host), m_kind(kind), m_device(device), m_template(documentTemplate), m_plotIndex(plotIndex) {}

void RecordingPlotView::Record(const std::string& call) {
  m_host.Record(StrFormat("%s %d", call.c_str(), m_plotIndex));
}
void RecordingPlotView::Redraw() { Record("Redraw"); }
void RecordingPlotView::SetOptions(unsigned options) { Record(StrFormat("SetOptions %u", options)); }
void RecordingPlotView::SetDisplaySwitches(bool on) { Record(on ? "SetDisplaySwitches 1" : "SetDisplaySwitches 0"); }
void RecordingPlotView::SaveImage(const std::string& path, int size) {
  Record(StrFormat("SaveImage %s %d", path.c_str(), size));
}
void RecordingPlotView::PostClose() {
  Record("PostClose");
  m_host.RemoveView(this);
}
void RecordingPlotView::DestroyFrame() {
  Record("DestroyFrame");
  m_host.RemoveView(this);
}

CObject* RecordingDocumentTemplate::CreatePlotDocument(CObject* device) {
  m_documents.push_back(std::make_unique<PlotDocument>());
  m_lastOwner = device;
  return m_documents.back().get();
}

RecordingDeviceUi::RecordingDeviceUi() = default;
RecordingDeviceUi::~RecordingDeviceUi() = default;

IDocumentTemplate* RecordingDeviceUi::GetDocTemplate(unsigned viewId) {
  auto it = m_templates.find(viewId);
  return it == m_templates.end() ? nullptr : it->second.get();
}

IPlotView* RecordingDeviceUi::OpenPlotWindow(CObject* device, int plot, bool activate) {
  Record(StrFormat("OpenPlotWindow %d %d", plot, activate ? 1 : 0));
  for (auto& view : m_views)
    if (view->GetDevice() == device && view->GetPlotIndex() == plot) return view.get();
  RecordingDocumentTemplate* documentTemplate = nullptr;
  if (auto* owner = DynamicDowncast<CDeviceGeneric>(device)) {
    IDocumentTemplate* wanted = owner->GetPlotView(plot);
    for (auto& [viewId, candidate] : m_templates)
      if (candidate.get() == wanted) documentTemplate = candidate.get();
  }
  const IPlotView::Kind kind = documentTemplate ? documentTemplate->GetKind() : IPlotView::Kind::Chart;
  m_views.push_back(std::make_unique<RecordingPlotView>(*this, kind, device, documentTemplate, plot));
  return m_views.back().get();
}

std::vector<IPlotView*> RecordingDeviceUi::GetOpenViews() {
  std::vector<IPlotView*> views;
  for (auto& view : m_views) views.push_back(view.get());
  return views;
}

int RecordingDeviceUi::WriteReport(CObject*, const std::string& path) {
  Record("WriteReport " + path);
  return m_reportResult;
}

int RecordingDeviceUi::RunDataLogWizard(CPropertyList& settings) {
  Record("RunDataLogWizard");
  if (m_wizardEdit) m_wizardEdit(settings);
  return m_wizardResult;
}

std::unique_ptr<ILoggingWindow> RecordingDeviceUi::CreateLoggingWindow(const std::string& text, CObject*) {
  Record("CreateLoggingWindow " + text);
  return std::make_unique<RecordingLoggingWindow>(*this);
}

int RecordingDeviceUi::ShowServerPropertiesSheet(CObject*) {
  Record("ShowServerPropertiesSheet");
  return m_serverSheetResult;
}

int RecordingDeviceUi::ShowMeasurementProperties(MeasurementPropertiesSheet& sheet) {
  Record("ShowMeasurementProperties " + sheet.caption);
  if (m_measurementSheetEdit) m_measurementSheetEdit(sheet);
  return m_measurementSheetResult;
}

bool RecordingDeviceUi::IsCtrlKeyDown() { return m_ctrlKeyDown; }

RecordingDocumentTemplate& RecordingDeviceUi::AddTemplate(unsigned viewId, IPlotView::Kind kind) {
  auto& slot = m_templates[viewId];
  slot = std::make_unique<RecordingDocumentTemplate>(viewId, kind);
  return *slot;
}

RecordingPlotView& RecordingDeviceUi::OpenView(CObject* device, int plot, IPlotView::Kind kind,
                                               IDocumentTemplate* documentTemplate) {
  m_views.push_back(std::make_unique<RecordingPlotView>(*this, kind, device, documentTemplate, plot));
  return *m_views.back();
}

void RecordingDeviceUi::SetReportResult(int status) { m_reportResult = status; }
void RecordingDeviceUi::SetWizard(int result, std::function<void(CPropertyList&)> edit) {
  m_wizardResult = result;
  m_wizardEdit = std::move(edit);
}

void RecordingDeviceUi::SetCtrlKeyDown(bool down) { m_ctrlKeyDown = down; }
void RecordingDeviceUi::SetMeasurementProperties(int result, std::function<void(MeasurementPropertiesSheet&)> edit) {
  m_measurementSheetResult = result;
  m_measurementSheetEdit = std::move(edit);
}

void RecordingDeviceUi::RemoveView(IPlotView* view) {
  auto it = std::find_if(m_views.begin(), m_views.end(), [view](const auto& entry) { return entry.get() == view; });
  if (it == m_views.end()) return;
  // Kept alive: the view may still be on the caller's stack.
  m_closedViews.push_back(std::move(*it));
  m_views.erase(it);
}

}  // namespace travo
