// The theme provider of the Qt program: the theme classes the toolkit uses
// ("Button" part 1, "Toolbar" part 1, "Tab" part 9) drawn with the widget's
// QStyle. The program installs it once its QApplication exists:
//   travo::SetThemeProvider(std::make_shared<travo::QtThemeProvider>());
#pragma once

#include <map>
#include <memory>

#include "buttons/VisualStyles.h"

namespace travo {

// Qt's alignment and text flags for a text format (kDt* flags): left,
// centred or right; top, centred or bottom (the last two on one line only);
// one line or word-wrapped; '&' marks a shortcut unless kDtNoPrefix.
int QtTextFlags(unsigned format);

class QtThemeProvider final : public IThemeProvider {
 public:
  QtThemeProvider();
  ~QtThemeProvider() override;

  bool HasEntryPoint(std::string_view name) const override;
  HTHEME OpenThemeData(QWidget* window, const QString& classList) override;
  ThemeResult CloseThemeData(HTHEME theme) override;
  ThemeResult DrawThemeBackground(HTHEME theme, QPainter* painter, int part, int state, const QRect& rect,
                                  const QRect* clip) override;
  ThemeResult DrawThemeText(HTHEME theme, QPainter* painter, int part, int state, const QString& text,
                            unsigned textFlags, unsigned textFlags2, const QRect& rect) override;
  ThemeResult GetThemeBackgroundContentRect(HTHEME theme, QPainter* painter, int part, int state, const QRect& bounds,
                                            QRect* content) override;
  // True while a QApplication exists: a style is then always in use.
  bool IsThemeActive() override;
  bool IsAppThemed() override;

  // Handles open now (for tests: every handle opened is closed again).
  size_t OpenHandleCount() const { return m_handles.size(); }

 private:
  struct Theme;
  Theme* Find(HTHEME theme) const;

  std::map<const void*, std::unique_ptr<Theme>> m_handles;
};

}  // namespace travo
