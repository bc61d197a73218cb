#include "TestProbe.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "DeviceGeneric.h"
#include "FormattedEdits.h"
#include "Format.h"
#include "MeasurementGeneric.h"
#include "RemoteDispatcher.h"
#include "RemoteProtocol.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "UnattendedPromptHost.h"
#include "chart/AxisScalingDialog.h"
#include "chart/ViewGraph.h"
#include "chart/XGraph.h"
#include "poincare/StokesWnd.h"
#include "poincare/ViewPoincare.h"
#include "sheets/PropertySheet.h"

namespace travo {

namespace {

constexpr int kMissingArgument = 57;

std::string Identity(const CMeasurementGeneric* record) {
  return StrFormat("%08X", static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(record)));
}

std::string ClassName(const CMeasurementGeneric* record) {
  return record ? record->GetRuntimeClass()->m_lpszClassName : "";
}

std::string Tabs(const QTabBar* tabs, int& current) {
  std::string text;
  current = tabs ? tabs->currentIndex() : -1;
  for (int i = 0; tabs && i < tabs->count(); ++i) {
    if (i > 0) text += '|';
    text += tabs->tabText(i).toStdString();
  }
  return text;
}

std::string Target(CViewBase& view) {
  CDeviceGeneric* device = view.GetDevice();
  return device ? device->GetTargetName() : std::string();
}

// One step of "AxisDialog" on the open sheet; false for a step it does not
// know.
bool RunStep(CPropertySheet& sheet, const std::string& step) {
  if (EqualNoCase(step, "Apply")) return sheet.PressButton(CPropertySheet::kIdApply), true;
  if (EqualNoCase(step, "OK")) return sheet.PressButton(CPropertySheet::kIdOk), true;
  if (EqualNoCase(step, "Cancel")) return sheet.PressButton(CPropertySheet::kIdCancel), true;
  std::vector<std::string> values;
  ::SplitString(step, values, ";");
  auto* page = qobject_cast<CAxisScalingDialog*>(sheet.GetPage(0));
  if (values.size() != 4 || !page) return false;
  page->XMinEdit()->SetText(values[0]);
  page->XMaxEdit()->SetText(values[1]);
  page->YMinEdit()->SetText(values[2]);
  page->YMaxEdit()->SetText(values[3]);
  page->SetModified(true);
  return true;
}

}  // namespace

bool TestProbe::Wanted() {
  const char* value = std::getenv("TRAVO_TEST_PROBE");
  return value && std::strcmp(value, "1") == 0;
}

TestProbe::TestProbe(CRemoteDispatcher& dispatcher, std::function<QMdiArea*()> mdiArea, UnattendedPromptHost* prompts)
    : m_dispatcher(dispatcher), m_mdiArea(std::move(mdiArea)), m_prompts(prompts) {
  m_dispatcher.SetTestProbe([this](const std::string& command, std::string& reply) { return Run(command, reply); });
}

TestProbe::~TestProbe() { m_dispatcher.SetTestProbe({}); }

int TestProbe::Run(const std::string& command, std::string& reply) {
  reply.clear();
  const size_t blank = command.find(' ');
  const std::string name = command.substr(0, blank);
  const std::string argument = blank == std::string::npos ? std::string() : command.substr(blank + 1);
  if (EqualNoCase(name, "Views")) return Views(reply);
  if (EqualNoCase(name, "AxisDialog")) return argument.empty() ? kMissingArgument : AxisDialog(argument);
  if (EqualNoCase(name, "AnswerFileDialog")) {
    if (argument.empty()) return kMissingArgument;
    if (!m_prompts) return remote::kStatusCannot;
    m_prompts->QueueFileAnswer(argument);
    return 0;
  }
  if (EqualNoCase(name, "AnswerMessageBox")) {
    static const struct {
      const char* word;
      int answer;
    } answers[] = {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}, {"OK", IDOK}};
    if (!m_prompts) return remote::kStatusCannot;
    for (const auto& a : answers)
      if (EqualNoCase(argument, a.word)) {
        m_prompts->QueueMessageBoxAnswer(a.answer);
        return 0;
      }
    return kMissingArgument;
  }
  if (EqualNoCase(name, "PostCommand")) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(argument.c_str(), &end, 10);
    if (argument.empty() || *end != '\0' || id == 0) return kMissingArgument;
    if (!m_postCommand) return remote::kStatusCannot;
    m_postCommand(static_cast<unsigned>(id));
    return 0;
  }
  return remote::kStatusNotHandled;
}

int TestProbe::Views(std::string& reply) const {
  QMdiArea* area = m_mdiArea ? m_mdiArea() : nullptr;
  if (!area) return remote::kStatusCannot;
  const QMdiSubWindow* active = area->currentSubWindow();
  for (QMdiSubWindow* window : area->subWindowList(QMdiArea::CreationOrder)) {
    // A closed window waits for its deletion: the user no longer sees it.
    if (window->isHidden()) continue;
    int current = -1;
    std::string line;
    if (auto* chart = qobject_cast<CViewGraph*>(window->widget())) {
      const std::string tabs = Tabs(chart->GetTabs(), current);
      std::string axes = ";;;";
      if (CXGraph* graph = chart->GetChart(); graph && graph->GetXAxis(0) && graph->GetYAxis(0)) {
        // The scales as the next paint draws them.
        graph->PrepareScales();
        axes = StrFormat("%.9g;%.9g;%.9g;%.9g", graph->GetXAxis(0)->m_fMin, graph->GetXAxis(0)->m_fMax,
                         graph->GetYAxis(0)->m_fMin, graph->GetYAxis(0)->m_fMax);
      }
      line = StrFormat("chart;%s;%d;%s;%d;%s;%s;%s", Target(*chart).c_str(), chart->GetDataSetIndex(), tabs.c_str(),
                       current, Identity(chart->GetRecord()).c_str(), ClassName(chart->GetRecord()).c_str(),
                       axes.c_str());
    } else if (auto* sphere = qobject_cast<CViewPoincare*>(window->widget())) {
      const std::string tabs = Tabs(sphere->GetTabs(), current);
      const CMeasurementGeneric* record = sphere->GetStokesWnd() ? sphere->GetStokesWnd()->GetMeasurement() : nullptr;
      line = StrFormat("sphere;%s;%d;%s;%d;%s;%s;;;;", Target(*sphere).c_str(), sphere->GetDataSetIndex(),
                       tabs.c_str(), current, Identity(record).c_str(), ClassName(record).c_str());
    } else {
      continue;
    }
    reply += line + (window == active ? ";1\n" : ";0\n");
  }
  return 0;
}

int TestProbe::AxisDialog(const std::string& stepText) {
  QMdiArea* area = m_mdiArea ? m_mdiArea() : nullptr;
  QMdiSubWindow* active = area ? area->currentSubWindow() : nullptr;
  auto* chart = active ? qobject_cast<CViewGraph*>(active->widget()) : nullptr;
  if (!chart) return remote::kStatusCannot;
  struct Run {
    std::vector<std::string> steps;
    bool known = true;
    bool opened = false;
  };
  // Shared with the timer: a sheet that never opens leaves it to fire later.
  auto run = std::make_shared<Run>();
  ::SplitString(stepText, run->steps, ",");
  // The sheet is modal: its steps run from inside its own loop.
  QTimer::singleShot(0, [run] {
    auto* sheet = qobject_cast<CPropertySheet*>(QApplication::activeModalWidget());
    if (!sheet) return;
    run->opened = true;
    QPointer<CPropertySheet> alive(sheet);
    for (const std::string& step : run->steps) {
      if (!alive) break;
      run->known = RunStep(*sheet, step) && run->known;
    }
    // A sequence that leaves the sheet open would hold the program.
    if (alive && sheet->isVisible()) sheet->PressButton(CPropertySheet::kIdCancel);
  });
  chart->OnCmdMsg(CViewGraph::kCmdAxisProperties, CCmdTarget::kCommand);
  return run->opened && run->known ? 0 : kMissingArgument;
}

}  // namespace travo
