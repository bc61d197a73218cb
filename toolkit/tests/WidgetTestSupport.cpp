#include "WidgetTestSupport.h"

#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <chrono>

#include "QtTestApplication.h"

namespace {

TRAVO_QT_TEST_APPLICATION("toolkit_widget_tests", true);

}  // namespace

namespace travo::test {

void OnNextModal(std::function<void(QWidget*)> action, int timeoutMs) {
  auto* timer = new QTimer;
  auto started = std::chrono::steady_clock::now();
  QObject::connect(timer, &QTimer::timeout, [timer, action = std::move(action), started, timeoutMs] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
      if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(timeoutMs)) {
        timer->deleteLater();
        timer->stop();
        ADD_FAILURE() << "no modal dialog opened";
      }
      return;
    }
    timer->stop();
    timer->deleteLater();
    QPointer<QWidget> dialog = modal;
    action(modal);
    // Never leave a test hanging in a dialog the action did not close.
    if (dialog && dialog->isVisible()) {
      if (auto* d = qobject_cast<QDialog*>(dialog.data())) {
        QTimer::singleShot(0, d, [d] {
          if (d->isVisible()) d->done(QDialog::Rejected);
        });
      }
    }
  });
  timer->start(5);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) { return QTest::qWaitFor(done, timeoutMs); }

void Click(QWidget* dialog, const char* name) {
  auto* button = Child<QAbstractButton>(dialog, name);
  if (button) QTest::mouseClick(button, Qt::LeftButton);
}

QAbstractButton* ButtonWithText(QWidget* dialog, const QString& text) {
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
    if (b->text().remove('&') == text && b->isVisible()) return b;
  return nullptr;
}

}  // namespace travo::test
