#include "TestProbe.h"

#include <fcntl.h>
#include <glib.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "AppFrame.h"
#include "AtomicFile.h"
#include "BrowseTreeBar.h"
#include "Clock.h"
#include "DeviceGeneric.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "MeasurementGeneric.h"
#include "ReadAside.h"
#include "RemoteDispatcher.h"
#include "RemoteProtocol.h"
#include "StatusBar.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "UnattendedPromptHost.h"
#include "WorkerThread.h"
#include "bars/CmdTarget.h"
#include "buttons/XButtonXP.h"
#include "chart/AxisScalingDialog.h"
#include "chart/ViewGraph.h"
#include "chart/XGraph.h"
#include "layout/ControlId.h"
#include "lists/CheckList.h"
#include "poincare/StokesWnd.h"
#include "poincare/ViewPoincare.h"
#include "sheets/DialogPropertyPages.h"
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

// A left click where the user clicks the box of the row named `name` on the
// sheet's "Display Properties" page; false without such a row.
bool ClickCheckBox(CPropertySheet& sheet, const std::string& name) {
  for (int i = 0; i < sheet.GetPageCount(); ++i) {
    auto* page = qobject_cast<CDialogPropertyCheckBox*>(sheet.GetPage(i));
    if (!page) continue;
    const std::vector<std::string>& names = page->ShownNames();
    const auto found = std::find(names.begin(), names.end(), name);
    CCheckControl* control = page->CheckList()->Control();
    if (found == names.end() || !control) return false;
    const int row = static_cast<int>(found - names.begin());
    sheet.SetActivePage(i);
    control->verticalScrollBar()->setValue(row);
    const int relative = row - control->FirstVisibleRow();
    const QPointF at(CheckBoxLeft(1, page->CheckList()->IndentWidth(), control->HorizontalPosition()) +
                         page->CheckList()->IndentWidth() / 2,
                     kCheckRowTop + relative * page->CheckList()->ItemHeight() + page->CheckList()->ItemHeight() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, control->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(control->viewport(), &press);
    return true;
  }
  return false;
}

// One step on an open sheet; false for a step it does not know.
bool RunStep(CPropertySheet& sheet, const std::string& step) {
  if (EqualNoCase(step, "Apply")) return sheet.PressButton(CPropertySheet::kIdApply), true;
  if (EqualNoCase(step, "OK")) return sheet.PressButton(CPropertySheet::kIdOk), true;
  if (EqualNoCase(step, "Cancel")) return sheet.PressButton(CPropertySheet::kIdCancel), true;
  if (step.rfind("Tick ", 0) == 0) return ClickCheckBox(sheet, step.substr(5));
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

// The time (ns) the thread whose scheduler statistics `fd` reads has spent
// ready to run but waiting for a processor; 0 where they are not kept.
qint64 RunQueueWaitNs(int fd) {
  char text[128];
  const ssize_t read = fd < 0 ? -1 : ::pread(fd, text, sizeof text - 1, 0);
  if (read <= 0) return 0;
  text[read] = '\0';
  unsigned long long running = 0, waiting = 0;
  return std::sscanf(text, "%llu %llu", &running, &waiting) == 2 ? static_cast<qint64>(waiting) : 0;
}

qint64 MonotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

// How long the GUI thread stays away from its event loop's wait for events:
// from the moment the loop's poll returns (events are due) to the moment it
// polls again, each such span less the time the thread was ready to run and
// only waited for a processor, and less the time it waited for the disk to
// take a save's bytes (under other programs' writing one flush took 0.4 s).
// That is the program's own work and blocking on the GUI thread (a handler
// that computes, sleeps or waits on a lock), which a loaded machine does not
// lengthen; the time the loop sleeps in its
// poll because nothing is due, or because the thread that would post its
// next event waits for a processor, is not counted. The loop's poll is seen
// through the poll function of its main context (the GLib event dispatcher
// Qt uses on Linux); nested loops poll the same context.
struct TestProbe::LatencyProbe {
  static LatencyProbe* s_active;

  GMainContext* context = nullptr;
  GPollFunc nextPoll = nullptr;
  std::thread::id gui = std::this_thread::get_id();
  // The scheduler statistics of the GUI thread, kept open.
  int schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  qint64 spanStartNs = MonotonicNs();
  qint64 spanStartQueuedNs = RunQueueWaitNs(schedstat);
  qint64 spanStartFlushNs = ThreadDiskFlushNs();
  qint64 longestNs = 0;

  LatencyProbe() {
    context = g_main_context_default();
    nextPoll = g_main_context_get_poll_func(context);
    s_active = this;
    g_main_context_set_poll_func(context, &Poll);
  }
  ~LatencyProbe() {
    g_main_context_set_poll_func(context, nextPoll);
    s_active = nullptr;
    if (schedstat >= 0) ::close(schedstat);
  }
  LatencyProbe(const LatencyProbe&) = delete;
  LatencyProbe& operator=(const LatencyProbe&) = delete;

  // The span going on now, up to this moment.
  // Called on the GUI thread only: the disk's share is that thread's own.
  qint64 OpenSpan() const {
    return (MonotonicNs() - spanStartNs) - (RunQueueWaitNs(schedstat) - spanStartQueuedNs) -
           (ThreadDiskFlushNs() - spanStartFlushNs);
  }

  static gint Poll(GPollFD* fds, guint count, gint timeout) {
    LatencyProbe* probe = s_active;
    if (!probe) return g_poll(fds, count, timeout);
    if (std::this_thread::get_id() != probe->gui) return probe->nextPoll(fds, count, timeout);
    probe->longestNs = std::max(probe->longestNs, probe->OpenSpan());
    const gint ready = probe->nextPoll(fds, count, timeout);
    probe->spanStartNs = MonotonicNs();
    probe->spanStartQueuedNs = RunQueueWaitNs(probe->schedstat);
    probe->spanStartFlushNs = ThreadDiskFlushNs();
    return ready;
  }
};

TestProbe::LatencyProbe* TestProbe::LatencyProbe::s_active = nullptr;

bool TestProbe::Wanted() {
  const char* value = std::getenv("TRAVO_TEST_PROBE");
  return value && std::strcmp(value, "1") == 0;
}

TestProbe::TestProbe(CRemoteDispatcher& dispatcher, std::function<QMdiArea*()> mdiArea, UnattendedPromptHost* prompts)
    : m_dispatcher(dispatcher), m_mdiArea(std::move(mdiArea)), m_prompts(prompts) {
  m_dispatcher.SetTestProbe([this](const std::string& command, std::string& reply) { return Run(command, reply); });
}

TestProbe::~TestProbe() {
  SetDocumentReadGate({});
  m_dispatcher.SetTestProbe({});
}

namespace {
// The file reads the probe holds: "HoldReads 1" keeps each new one waiting
// before it reads, until "HoldReads 0" or the program stops the read.
std::atomic<bool> g_holdReads{false};
// "HoldReads 2": a read that does not end when the program stops it, as
// long work that ends only when it is done.
std::atomic<bool> g_holdThroughStop{false};
std::atomic<int> g_heldReads{0};
}  // namespace

int TestProbe::HoldReads(const std::string& argument, std::string& reply) {
  if (argument.empty()) {
    reply = std::to_string(g_heldReads.load());
    return 0;
  }
  const int mode = std::atoi(argument.c_str());
  g_holdReads = mode != 0;
  g_holdThroughStop = mode == 2;
  SetDocumentReadGate([](WorkerThread& worker) {
    ++g_heldReads;
    while (g_holdReads) {
      if (!worker.WaitForStop(5)) continue;
      if (!g_holdThroughStop) break;
      Clock().Sleep(5);
    }
    --g_heldReads;
  });
  return 0;
}

int TestProbe::Run(const std::string& command, std::string& reply) {
  reply.clear();
  const size_t blank = command.find(' ');
  const std::string name = command.substr(0, blank);
  const std::string argument = blank == std::string::npos ? std::string() : command.substr(blank + 1);
  if (EqualNoCase(name, "Views")) return Views(reply);
  if (EqualNoCase(name, "AxisDialog"))
    return argument.empty() ? kMissingArgument : RunSheet(travo::cmd::kPlotAxisProperties, argument);
  if (EqualNoCase(name, "PropertiesDialog"))
    return argument.empty() ? kMissingArgument : RunSheet(travo::cmd::kPlotMeasurementProperties, argument);
  if (EqualNoCase(name, "Comment")) return Comment(reply);
  if (EqualNoCase(name, "AxisLabels")) return AxisLabels(reply);
  if (EqualNoCase(name, "AutoScale")) {
    CViewGraph* chart = CurrentChart();
    if (!chart) return remote::kStatusCannot;
    reply = StrFormat("%d;%d", chart->GetButton(CViewGraph::kAutoXId)->ToggleState() ? 1 : 0,
                      chart->GetButton(CViewGraph::kAutoYId)->ToggleState() ? 1 : 0);
    return 0;
  }
  if (EqualNoCase(name, "StatusBar")) return StatusBar(reply);
  if (EqualNoCase(name, "Latency")) return Latency(reply);
  if (EqualNoCase(name, "HoldReads")) return HoldReads(argument, reply);
  if (EqualNoCase(name, "HoldMessageBoxes")) {
    if (!m_prompts && argument.empty()) return ModalBoxesUp(reply);
    if (!m_prompts) return remote::kStatusCannot;
    if (argument.empty()) {
      for (const std::string& text : m_prompts->BoxesUp()) reply += text + "\n";
      return 0;
    }
    m_prompts->HoldMessageBoxes(std::atoi(argument.c_str()) != 0);
    return 0;
  }
  if (EqualNoCase(name, "HoldBarUpdates")) {
    if (argument.empty()) return kMissingArgument;
    HoldFrameDeviceEvents(std::atoi(argument.c_str()) != 0);
    return 0;
  }
  if (EqualNoCase(name, "Ticks")) {
    reply = StrFormat("%llu", static_cast<unsigned long long>(PeriodicPasses()));
    return 0;
  }
  if (EqualNoCase(name, "Heap")) {
    const struct mallinfo2 heap = mallinfo2();
    reply = StrFormat("%zu", heap.uordblks + heap.hblkhd);
    return 0;
  }
  if (EqualNoCase(name, "SphereText")) return argument.empty() ? kMissingArgument : SphereText(argument, reply);
  if (EqualNoCase(name, "AnswerFileDialog")) {
    if (argument.empty()) return kMissingArgument;
    if (!m_prompts) return remote::kStatusCannot;
    m_prompts->QueueFileAnswer(argument);
    return 0;
  }
  if (EqualNoCase(name, "AcceptFileDialog")) {
    if (!m_prompts) return remote::kStatusCannot;
    m_prompts->QueueFileAnswer(std::string());
    return 0;
  }
  if (EqualNoCase(name, "FieldText")) return argument.empty() ? kMissingArgument : FieldText(argument, reply);
  if (EqualNoCase(name, "ListItems")) return argument.empty() ? kMissingArgument : ListItems(argument, reply);
  if (EqualNoCase(name, "Enabled")) {
    const int id = std::atoi(argument.c_str());
    if (id <= 0) return kMissingArgument;
    for (QWidget* widget : QApplication::allWidgets())
      if (widget->isVisible() && ControlId(widget) == id) {
        reply = widget->isEnabled() ? "1" : "0";
        return 0;
      }
    return remote::kStatusCannot;
  }
  if (EqualNoCase(name, "ClickText")) return argument.empty() ? kMissingArgument : ClickText(argument);
  if (EqualNoCase(name, "SerialDUT")) return argument.empty() ? kMissingArgument : SerialDUT(argument);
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
  if (EqualNoCase(name, "TypeInto") || EqualNoCase(name, "SelectAll") || EqualNoCase(name, "Choose") ||
      EqualNoCase(name, "Click"))
    return UserInput(name, argument);
  if (EqualNoCase(name, "ClickInBox")) return argument.empty() ? kMissingArgument : ClickInBox(argument);
  if (EqualNoCase(name, "ClickTab")) return argument.empty() ? kMissingArgument : ClickTab(argument);
  if (EqualNoCase(name, "BrowseTreeDoubleClick"))
    return argument.empty() ? kMissingArgument : BrowseTreeDoubleClick(argument);
  if (EqualNoCase(name, "PressKey")) return argument.empty() ? kMissingArgument : PressKey(argument);
  if (EqualNoCase(name, "TypeKeys")) return argument.empty() ? kMissingArgument : TypeKeys(argument);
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

int TestProbe::PressKey(const std::string& keyName) {
  const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(keyName), QKeySequence::PortableText);
  if (sequence.count() != 1) return kMissingArgument;
  const QKeyCombination combination = sequence[0];
  QMdiArea* area = m_mdiArea ? m_mdiArea() : nullptr;
  QWidget* target = QApplication::focusWidget();
  if (!target) target = area ? area->window() : nullptr;
  if (!target) return remote::kStatusCannot;
  // Through the application's notify, as the window system delivers a key:
  // the program's event filters see it before the widget does.
  QPointer<QWidget> receiver = target;
  QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
  QApplication::sendEvent(receiver, &press);
  if (receiver) {
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(receiver, &release);
  }
  return 0;
}

int TestProbe::TypeKeys(const std::string& text) {
  QPointer<QWidget> target = QApplication::focusWidget();
  if (!target) return remote::kStatusCannot;
  for (const QChar character : QString::fromStdString(text)) {
    if (!target) break;
    const QString one(character);
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, one);
    QApplication::sendEvent(target, &press);
    if (!target) break;
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, one);
    QApplication::sendEvent(target, &release);
  }
  return 0;
}

int TestProbe::BrowseTreeDoubleClick(const std::string& target) {
  QMdiArea* area = m_mdiArea ? m_mdiArea() : nullptr;
  QWidget* frame = area ? area->window() : nullptr;
  CBrowseTreeBar* bar = frame ? frame->findChild<CBrowseTreeBar*>() : nullptr;
  if (!bar) return remote::kStatusCannot;
  const bool prefix = !target.empty() && target.back() == '*';
  const std::string wanted = prefix ? target.substr(0, target.size() - 1) : target;
  auto matches = [&](const std::string& name) {
    return prefix ? name.size() >= wanted.size() && EqualNoCase(name.substr(0, wanted.size()), wanted)
                  : EqualNoCase(name, wanted);
  };
  QTreeWidget* tree = bar->Tree();
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    QTreeWidgetItem* item = *it;
    const unsigned data = item->data(0, Qt::UserRole).toUInt();
    if (BrowseItemKind(data) != kBrowseDevice) continue;
    CDeviceGeneric* device = bar->Logic().DeviceOfItem(data);
    if (!device || !matches(device->GetTargetName())) continue;
    // What the tree sends for a double click on the item.
    tree->setCurrentItem(item);
    emit tree->itemDoubleClicked(item, 0);
    return 0;
  }
  return remote::kStatusCannot;
}

int TestProbe::ClickTab(const std::string& label) {
  QMdiArea* area = m_mdiArea ? m_mdiArea() : nullptr;
  QMdiSubWindow* active = area ? area->currentSubWindow() : nullptr;
  QTabBar* tabs = nullptr;
  if (auto* chart = active ? qobject_cast<CViewGraph*>(active->widget()) : nullptr)
    tabs = chart->GetTabs();
  else if (auto* sphere = active ? qobject_cast<CViewPoincare*>(active->widget()) : nullptr)
    tabs = sphere->GetTabs();
  if (!tabs) return remote::kStatusCannot;
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i).toStdString() != label) continue;
    // The press selects the tab; the release ends the click.
    return LeftClick(*tabs, QRectF(tabs->tabRect(i)).center());
  }
  return remote::kStatusCannot;
}

int TestProbe::SphereText(const std::string& target, std::string& reply) const {
  QMdiArea* area = m_mdiArea ? m_mdiArea() : nullptr;
  if (!area) return remote::kStatusCannot;
  for (QMdiSubWindow* window : area->subWindowList(QMdiArea::CreationOrder)) {
    auto* sphere = qobject_cast<CViewPoincare*>(window->widget());
    if (window->isHidden() || !sphere || !sphere->GetStokesWnd() || !EqualNoCase(Target(*sphere), target)) continue;
    const CStokesWndOptions& options = sphere->GetStokesWnd()->GetOptions();
    reply = options.Title + "\n--\n" + options.InfoSuffix;
    return 0;
  }
  return remote::kStatusCannot;
}

int TestProbe::SerialDUT(const std::string& fields) {
  std::vector<std::string> values;
  ::SplitString(fields, values, ";");
  if (values.size() != 3) return kMissingArgument;
  // The serial bar's controls, by the ids the bar gives them.
  enum : int { kProduct = 1151, kFolder = 1284, kSerial = 1285, kApply = 1307 };
  // The bar is the parent of the one combo box offering "None" and "PDF".
  QComboBox* report = nullptr;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* box = qobject_cast<QComboBox*>(widget); box && box->findText("None") >= 0 && box->findText("PDF") >= 0)
      report = box;
  QWidget* bar = report ? report->parentWidget() : nullptr;
  auto* target = dynamic_cast<CCmdTarget*>(bar);
  if (!target) return remote::kStatusCannot;
  report->setCurrentIndex(report->findText("PDF"));
  // Each field typed, then left, as the bar takes it in.
  for (const auto& [id, text] :
       {std::pair{int{kFolder}, values[0]}, std::pair{int{kProduct}, values[1]}, std::pair{int{kSerial}, values[2]}}) {
    auto* edit = dynamic_cast<CEditFormat*>(FindControl(bar, id));
    if (!edit) return remote::kStatusCannot;
    edit->SetText(text);
    target->OnCmdMsg(static_cast<unsigned>(id), CCmdTarget::kEditKillFocus);
  }
  // Enter in the serial number field confirms the DUT.
  FindControl(bar, kSerial)->setFocus();
  target->OnCmdMsg(kApply, CCmdTarget::kCommand);
  return 0;
}

int TestProbe::FieldText(const std::string& argument, std::string& reply) const {
  char* end = nullptr;
  const long id = std::strtol(argument.c_str(), &end, 10);
  if (id <= 0 || *end != '\0') return kMissingArgument;
  for (QWidget* widget : QApplication::allWidgets()) {
    if (!widget->isVisible() || ControlId(widget) != id) continue;
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      reply = edit->text().toStdString();
      return 0;
    }
    if (auto* list = qobject_cast<QComboBox*>(widget)) {
      reply = list->currentText().toStdString();
      return 0;
    }
  }
  return remote::kStatusCannot;
}

int TestProbe::ListItems(const std::string& argument, std::string& reply) const {
  char* end = nullptr;
  const long id = std::strtol(argument.c_str(), &end, 10);
  if (id <= 0 || *end != '\0') return kMissingArgument;
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* list = qobject_cast<QComboBox*>(widget);
    if (!list || !widget->isVisible() || ControlId(widget) != id) continue;
    reply.clear();
    for (int i = 0; i < list->count(); ++i) reply += (i ? ";" : "") + list->itemText(i).toStdString();
    return 0;
  }
  return remote::kStatusCannot;
}

int TestProbe::UserInput(const std::string& name, const std::string& argument) {
  char* end = nullptr;
  const long id = std::strtol(argument.c_str(), &end, 10);
  const bool click = EqualNoCase(name, "Click") || EqualNoCase(name, "SelectAll");
  if (argument.empty() || id <= 0 || (click ? *end != '\0' : *end != ' ')) return kMissingArgument;
  const QString text = click ? QString() : QString::fromStdString(std::string(end + 1));
  QWidget* control = nullptr;
  for (QWidget* widget : QApplication::allWidgets())
    if (widget->isVisible() && ControlId(widget) == id) control = widget;
  if (!control) return remote::kStatusCannot;
  // Focus changes reach the controls only in the active window.
  control->window()->activateWindow();
  if (EqualNoCase(name, "SelectAll")) {
    auto* edit = qobject_cast<QLineEdit*>(control);
    if (!edit) return remote::kStatusCannot;
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    return 0;
  }
  if (EqualNoCase(name, "TypeInto")) {
    auto* edit = qobject_cast<QLineEdit*>(control);
    if (!edit) return remote::kStatusCannot;
    edit->setFocus(Qt::OtherFocusReason);
    edit->setText(text);
    return 0;
  }
  if (EqualNoCase(name, "Choose")) {
    auto* list = qobject_cast<QComboBox*>(control);
    const int index = list ? list->findText(text) : -1;
    if (index < 0) return remote::kStatusCannot;
    list->setCurrentIndex(index);
    emit list->activated(index);
    return 0;
  }
  auto* button = qobject_cast<QAbstractButton*>(control);
  if (!button || !button->isEnabled() || !m_prompts) return remote::kStatusCannot;
  return LeftClick(*button);
}

int TestProbe::ModalBoxesUp(std::string& reply) const {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible() || !widget->isModal() || !qobject_cast<QDialog*>(widget)) continue;
    const auto* box = qobject_cast<QMessageBox*>(widget);
    reply += (box ? box->text() : widget->windowTitle()).toStdString() + "\n";
  }
  return 0;
}

int TestProbe::ClickInBox(const std::string& argument) {
  QWidget* box = QApplication::activeModalWidget();
  if (!box) return remote::kStatusCannot;
  const size_t semicolon = argument.find(';');
  const QString wanted = QString::fromStdString(argument.substr(0, semicolon));
  if (semicolon != std::string::npos) {
    auto* edit = box->findChild<QLineEdit*>();
    if (!edit) return remote::kStatusCannot;
    edit->setText(QString::fromStdString(argument.substr(semicolon + 1)));
  }
  for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
    if (!button->isVisible() || !button->isEnabled() || button->text().remove(QLatin1Char('&')) != wanted) continue;
    // After this answer has gone: the box's own loop ends with the click.
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    return 0;
  }
  return remote::kStatusCannot;
}

int TestProbe::ClickText(const std::string& text) {
  if (!m_prompts) return remote::kStatusCannot;
  const QString wanted = QString::fromStdString(text);
  auto shows = [&](QString caption) { return caption.remove(QLatin1Char('&')) == wanted; };
  for (QWidget* widget : QApplication::allWidgets()) {
    if (!widget->isVisible() || !widget->isEnabled()) continue;
    const auto* label = qobject_cast<QLabel*>(widget);
    const auto* button = qobject_cast<QAbstractButton*>(widget);
    if ((label && shows(label->text())) || (button && shows(button->text()))) return LeftClick(*widget);
  }
  return remote::kStatusCannot;
}

int TestProbe::LeftClick(QWidget& control, std::optional<QPointF> point) {
  const int boxes = m_prompts ? m_prompts->MessageBoxCount() : 0;
  const QPointF at = point.value_or(QRectF(control.rect()).center());
  if (control.focusPolicy() & Qt::ClickFocus) control.setFocus(Qt::MouseFocusReason);
  QPointer<QWidget> alive(&control);
  QMouseEvent press(QEvent::MouseButtonPress, at, control.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&control, &press);
  if (!alive) return 0;
  if (m_prompts && m_prompts->MessageBoxCount() != boxes) {
    // The box took the focus and with it the press: the button comes up
    // without a click.
    if (auto* button = qobject_cast<QAbstractButton*>(&control)) button->setDown(false);
    return 0;
  }
  QMouseEvent release(QEvent::MouseButtonRelease, at, control.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&control, &release);
  return 0;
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
      line =
          StrFormat("chart;%s;%d;%s;%d;%s;%s;%s", Target(*chart).c_str(), chart->GetDataSetIndex(), tabs.c_str(),
                    current, Identity(chart->GetRecord()).c_str(), ClassName(chart->GetRecord()).c_str(), axes.c_str());
    } else if (auto* sphere = qobject_cast<CViewPoincare*>(window->widget())) {
      const std::string tabs = Tabs(sphere->GetTabs(), current);
      const CMeasurementGeneric* record = sphere->GetStokesWnd() ? sphere->GetStokesWnd()->GetMeasurement() : nullptr;
      line = StrFormat("sphere;%s;%d;%s;%d;%s;%s;;;;", Target(*sphere).c_str(), sphere->GetDataSetIndex(), tabs.c_str(),
                       current, Identity(record).c_str(), ClassName(record).c_str());
    } else {
      continue;
    }
    reply += line + (window == active ? ";1\n" : ";0\n");
  }
  return 0;
}

int TestProbe::StatusBar(std::string& reply) const {
  QMdiArea* area = m_mdiArea ? m_mdiArea() : nullptr;
  auto* frame = area ? qobject_cast<QMainWindow*>(area->window()) : nullptr;
  const CTravoStatusBar* bar = frame ? frame->findChild<CTravoStatusBar*>() : nullptr;
  if (!bar) return remote::kStatusCannot;
  const QProgressBar* progress = bar->Progress();
  reply = StrFormat("%s;%d;%d", bar->StatusText().toStdString().c_str(), progress ? progress->value() : -1,
                    progress && progress->isVisible() ? 1 : 0);
  return 0;
}

int TestProbe::Latency(std::string& reply) {
  // Only the GLib dispatcher polls through a context whose poll can be seen.
  const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) return remote::kStatusCannot;
  if (!m_latency) m_latency = std::make_unique<LatencyProbe>();
  LatencyProbe& probe = *m_latency;
  // Up to now: a span that is still going shows as well.
  const qint64 longest = std::max(probe.longestNs, probe.OpenSpan());
  reply = StrFormat("%lld", static_cast<long long>(longest / 1000000));
  probe.longestNs = 0;
  return 0;
}

CViewGraph* TestProbe::CurrentChart() const {
  QMdiArea* area = m_mdiArea ? m_mdiArea() : nullptr;
  QMdiSubWindow* active = area ? area->currentSubWindow() : nullptr;
  return active ? qobject_cast<CViewGraph*>(active->widget()) : nullptr;
}

int TestProbe::Comment(std::string& reply) const {
  CViewGraph* chart = CurrentChart();
  if (!chart) return remote::kStatusCannot;
  const CXGraphLabel* label = chart->GetCommentLabel();
  if (label && label->IsVisible()) reply = chart->GetCommentText();
  return 0;
}

int TestProbe::AxisLabels(std::string& reply) const {
  CViewGraph* chart = CurrentChart();
  CXGraph* graph = chart ? chart->GetChart() : nullptr;
  if (!graph || !graph->GetXAxis(0) || !graph->GetYAxis(0)) return remote::kStatusCannot;
  reply = graph->GetXAxis(0)->GetLabel() + ";" + graph->GetYAxis(0)->GetLabel();
  return 0;
}

int TestProbe::RunSheet(unsigned command, const std::string& stepText) {
  CViewGraph* chart = CurrentChart();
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
  chart->OnCmdMsg(command, CCmdTarget::kCommand);
  return run->opened && run->known ? 0 : kMissingArgument;
}

}  // namespace travo
