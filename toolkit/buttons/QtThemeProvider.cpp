#include "buttons/QtThemeProvider.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionTabWidgetFrame>
#include <QStyleOptionToolButton>
#include <QWidget>

#include "buttons/ButtonLogic.h"

namespace travo {

namespace {

enum class ThemeClass { Button, Toolbar, Tab };

bool HaveApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

struct QtThemeProvider::Theme {
  ThemeClass themeClass;
  QPointer<QWidget> window;

  QStyle* Style() const { return window ? window->style() : QApplication::style(); }

  // An option filled from the window, with the given rectangle.
  template <class Option>
  void Init(Option& option, const QRect& rect) const {
    if (window)
      option.initFrom(window);
    else
      option.palette = QApplication::palette();
    option.rect = rect;
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On);
  }
};

int QtTextFlags(unsigned format) {
  int flags = 0;
  if (format & kDtCenter)
    flags |= Qt::AlignHCenter;
  else if (format & kDtRight)
    flags |= Qt::AlignRight;
  else
    flags |= Qt::AlignLeft;
  if (format & kDtSingleLine) {
    flags |= Qt::TextSingleLine;
    if (format & kDtBottom)
      flags |= Qt::AlignBottom;
    else if (format & kDtVCenter)
      flags |= Qt::AlignVCenter;
    else
      flags |= Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
    if (format & kDtWordBreak) flags |= Qt::TextWordWrap;
  }
  if (!(format & kDtNoPrefix)) flags |= Qt::TextShowMnemonic;
  return flags;
}

QtThemeProvider::QtThemeProvider() = default;
QtThemeProvider::~QtThemeProvider() = default;

bool QtThemeProvider::HasEntryPoint(std::string_view name) const {
  for (std::string_view known : kThemeEntryPoints)
    if (known == name) return true;
  return false;
}

QtThemeProvider::Theme* QtThemeProvider::Find(HTHEME theme) const {
  auto it = m_handles.find(theme);
  return it == m_handles.end() ? nullptr : it->second.get();
}

HTHEME QtThemeProvider::OpenThemeData(QWidget* window, const QString& classList) {
  if (!HaveApplication()) return nullptr;
  for (const QString& name : classList.split(';')) {
    const QString n = name.trimmed();
    ThemeClass themeClass;
    if (n.compare(QLatin1String("Button"), Qt::CaseInsensitive) == 0)
      themeClass = ThemeClass::Button;
    else if (n.compare(QLatin1String("Toolbar"), Qt::CaseInsensitive) == 0)
      themeClass = ThemeClass::Toolbar;
    else if (n.compare(QLatin1String("Tab"), Qt::CaseInsensitive) == 0)
      themeClass = ThemeClass::Tab;
    else
      continue;
    auto theme = std::make_unique<Theme>(Theme{themeClass, window});
    HTHEME handle = theme.get();
    m_handles.emplace(handle, std::move(theme));
    return handle;
  }
  return nullptr;
}

ThemeResult QtThemeProvider::CloseThemeData(HTHEME theme) { return m_handles.erase(theme) ? kThemeOk : kThemeFail; }

ThemeResult QtThemeProvider::DrawThemeBackground(HTHEME handle, QPainter* painter, int part, int state,
                                                 const QRect& rect, const QRect* clip) {
  Theme* theme = Find(handle);
  if (!theme || !painter || !HaveApplication()) return kThemeFail;
  QStyle* style = theme->Style();
  painter->save();
  if (clip) painter->setClipRect(*clip, Qt::IntersectClip);
  ThemeResult result = kThemeOk;
  switch (theme->themeClass) {
    case ThemeClass::Button: {
      if (part != kButtonPartPushButton) {
        result = kThemeFail;
        break;
      }
      QStyleOptionButton option;
      theme->Init(option, rect);
      option.state |= QStyle::State_Enabled | QStyle::State_Raised;
      switch (state) {
        case kStateHot:
          option.state |= QStyle::State_MouseOver;
          break;
        case kStatePressed:
          option.state = (option.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
          break;
        case kStateDisabled:
          option.state &= ~QStyle::State_Enabled;
          option.palette.setCurrentColorGroup(QPalette::Disabled);
          break;
        case kStateDefaulted:
          option.features |= QStyleOptionButton::DefaultButton;
          break;
        default:
          break;
      }
      option.features |= QStyleOptionButton::AutoDefaultButton;
      style->drawControl(QStyle::CE_PushButtonBevel, &option, painter, theme->window);
      break;
    }
    case ThemeClass::Toolbar: {
      if (part != kToolbarPartButton) {
        result = kThemeFail;
        break;
      }
      QStyleOptionToolButton option;
      theme->Init(option, rect);
      option.state |= QStyle::State_Enabled | QStyle::State_AutoRaise;
      switch (state) {
        case kStateHot:
          option.state |= QStyle::State_MouseOver | QStyle::State_Raised;
          break;
        case kStatePressed:
          option.state |= QStyle::State_Sunken | QStyle::State_Raised;
          break;
        case kStateDisabled:
          option.state &= ~QStyle::State_Enabled;
          break;
        case kStateDefaulted:
          option.state |= QStyle::State_On | QStyle::State_Sunken;
          break;
        case kStateHotChecked:
          option.state |= QStyle::State_On | QStyle::State_MouseOver;
          break;
        default:
          break;
      }
      style->drawPrimitive(QStyle::PE_PanelButtonTool, &option, painter, theme->window);
      break;
    }
    case ThemeClass::Tab: {
      if (part != kTabPartPane) {
        result = kThemeFail;
        break;
      }
      QStyleOptionTabWidgetFrame option;
      theme->Init(option, rect);
      painter->fillRect(rect, option.palette.brush(QPalette::Window));
      style->drawPrimitive(QStyle::PE_FrameTabWidget, &option, painter, theme->window);
      break;
    }
  }
  painter->restore();
  return result;
}

ThemeResult QtThemeProvider::DrawThemeText(HTHEME handle, QPainter* painter, int, int state, const QString& text,
                                           unsigned textFlags, unsigned, const QRect& rect) {
  Theme* theme = Find(handle);
  if (!theme || !painter || !HaveApplication()) return kThemeFail;
  QPalette palette = theme->window ? theme->window->palette() : QApplication::palette();
  const bool enabled = state != kStateDisabled;
  theme->Style()->drawItemText(painter, rect, QtTextFlags(textFlags), palette, enabled, text,
                               theme->themeClass == ThemeClass::Tab ? QPalette::WindowText : QPalette::ButtonText);
  return kThemeOk;
}

ThemeResult QtThemeProvider::GetThemeBackgroundContentRect(HTHEME handle, QPainter*, int part, int, const QRect& bounds,
                                                           QRect* content) {
  Theme* theme = Find(handle);
  if (!theme || !content || !HaveApplication()) return kThemeFail;
  QStyle* style = theme->Style();
  if (theme->themeClass == ThemeClass::Button && part == kButtonPartPushButton) {
    QStyleOptionButton option;
    theme->Init(option, bounds);
    *content = style->subElementRect(QStyle::SE_PushButtonContents, &option, theme->window);
    return kThemeOk;
  }
  const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, theme->window);
  *content = bounds.adjusted(frame, frame, -frame, -frame);
  return kThemeOk;
}

bool QtThemeProvider::IsThemeActive() { return HaveApplication(); }

bool QtThemeProvider::IsAppThemed() { return HaveApplication(); }

}  // namespace travo
