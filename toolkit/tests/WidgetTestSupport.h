// Helpers for the widget tests: one QApplication for the program, acting on
// modal dialogs from inside their own event loop, and finding controls by
// name.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>
#include <functional>
#include <string>

namespace travo::test {

// Runs `action` on the next modal dialog that opens, from inside the
// dialog's own event loop. When none opens within `timeoutMs`, the test
// fails; a dialog the action leaves open is rejected after the action.
void OnNextModal(std::function<void(QWidget*)> action, int timeoutMs = 5000);

// Processes events until `done` or the time is up.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

template <class T>
T* Child(QWidget* parent, const char* name) {
  T* child = parent->findChild<T*>(QString::fromUtf8(name));
  EXPECT_NE(child, nullptr) << "no control named " << name;
  return child;
}

// Clicks the named button of `dialog` with the mouse.
void Click(QWidget* dialog, const char* name);
// The button of `dialog` that shows `text`, or null.
QAbstractButton* ButtonWithText(QWidget* dialog, const QString& text);

}  // namespace travo::test
