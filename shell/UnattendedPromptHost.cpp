#include "UnattendedPromptHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>

#include "DialogLogic.h"

namespace travo {

const char* UnattendedPromptHost::LeadOf(const std::string& line) const {
  return line.rfind(m_lead, 0) == 0 ? "" : m_lead.c_str();
}

int UnattendedPromptHost::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  ++m_boxCount;
  std::fprintf(stderr, "%s%s%s%s\n", LeadOf(caption.empty() ? text : caption), caption.c_str(),
               caption.empty() ? "" : ": ", text.c_str());
  std::fflush(stderr);
  if (m_holdBoxes) {
    // Up until holding ends, its modal loop running as a box's does: the
    // program's timer, events and command server go on meanwhile.
    m_boxesUp.push_back(text);
    QEventLoop up;
    m_heldLoops.push_back(&up);
    const QMetaObject::Connection ending =
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &up, &QEventLoop::quit);
    up.exec();
    QObject::disconnect(ending);
    m_heldLoops.erase(std::find(m_heldLoops.begin(), m_heldLoops.end(), &up));
    m_boxesUp.erase(std::find(m_boxesUp.begin(), m_boxesUp.end(), text));
  }
  if (m_boxAnswers.empty()) return DefaultPromptHost::MessageBox(text, caption, flags);
  const int answer = m_boxAnswers.front();
  m_boxAnswers.pop_front();
  return answer;
}

int UnattendedPromptHost::NeverAgainMessageBox(const std::string& key, const std::string& text, unsigned flags,
                                               int helpId) {
  std::fprintf(stderr, "%s%s\n", LeadOf(text), text.c_str());
  std::fflush(stderr);
  return DefaultPromptHost::NeverAgainMessageBox(key, text, flags, helpId);
}

void UnattendedPromptHost::ShowWarningPopup(const std::string& text) {
  std::fprintf(stderr, "%s%s\n", LeadOf(text), text.c_str());
  std::fflush(stderr);
}

bool UnattendedPromptHost::FileDialog(FileDialogRequest& request) {
  std::fprintf(stderr, "%s dialog%s%s\n", request.open ? "Open" : "Save", request.title.empty() ? "" : ": ",
               request.title.c_str());
  if (!request.defaultName.empty()) std::fprintf(stderr, "The dialog offers %s\n", request.defaultName.c_str());
  std::fflush(stderr);
  if (m_fileAnswers.empty()) return DefaultPromptHost::FileDialog(request);
  std::string answer = m_fileAnswers.front();
  m_fileAnswers.pop_front();
  if (answer.empty()) {
    // Enter on the name offered. A save dialog refuses a pattern ("*.tvb")
    // for the name of a file to write and asks for a real name, which an
    // unattended run cannot give: it counts as cancelled.
    answer = request.defaultName;
    if (answer.empty() || (!request.open && HasWildcardName(answer))) return DefaultPromptHost::FileDialog(request);
    if (!request.open) answer = WithDefaultExtension(answer, request.defaultExtension);
  }
  request.paths = {answer};
  return true;
}

int UnattendedPromptHost::ChooseFromList(ListChoiceRequest& request) {
  std::fprintf(stderr, "%s\n", request.prompt.c_str());
  for (const std::string& item : request.items) std::fprintf(stderr, "  %s\n", item.c_str());
  std::fflush(stderr);
  return DefaultPromptHost::ChooseFromList(request);
}

void UnattendedPromptHost::HoldMessageBoxes(bool on) {
  m_holdBoxes = on;
  if (on) return;
  for (QEventLoop* loop : m_heldLoops) loop->quit();
}

bool IsUnattendedPlatform() {
  const QString name = QGuiApplication::platformName();
  return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

}  // namespace travo
