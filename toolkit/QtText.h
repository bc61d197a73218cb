// Text at the widget boundary: the program keeps UTF-8 std::string, widgets
// take QString.
#pragma once

#include <QString>
#include <string>

namespace travo {

inline QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string FromQString(const QString& text) { return text.toStdString(); }

// Messages written with "\r\n" line ends show as plain line breaks.
inline QString ToDisplayText(const std::string& text) {
  QString shown = ToQString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

}  // namespace travo
