#include "ShellTestSupport.h"

#include <QDir>
#include <QPixmap>
#include <QTest>
#include <chrono>

#include "Format.h"
#include "QtTestApplication.h"
#include "services/GuiDispatcher.h"

namespace {

TRAVO_QT_TEST_APPLICATION("shell_tests", false);

}  // namespace

namespace shelltest {

std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

void RecordingDevice::PeriodicUpdate() {
  ++periodic;
  if (onPeriodic) onPeriodic();
}

void RecordingDevice::NotifyBars(int what, int hint, int value) {
  Journal().push_back(travo::StrFormat("notify %s %d %d %d", label.c_str(), what, hint, value));
}

ShellTest::ShellTest() : app(std::make_unique<CTrevanorApp>()) {
  Journal().clear();
  app->InstallServices();
}

ShellTest::~ShellTest() {
  frame.reset();
  app.reset();
}

CMainFrame& ShellTest::MakeFrame() {
  frame = std::make_unique<CMainFrame>(*app, commands, hooks, desktop);
  EXPECT_TRUE(frame->Create());
  frame->resize(1024, 700);
  frame->show();
  return *frame;
}

RecordingDevice* ShellTest::AddDevice(const std::string& label) {
  auto* device = new RecordingDevice(label);
  app->AddDevice(device);
  return device;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QTest::qWait(5);
  }
  return true;
}

void SaveScreenshot(QWidget& widget, const char* name) {
  QDir().mkpath(QStringLiteral(TRAVO_TEST_ARTIFACTS));
  const QString path = QStringLiteral(TRAVO_TEST_ARTIFACTS "/%1.png").arg(QString::fromLatin1(name));
  EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

}  // namespace shelltest
