// Access to the visual styles that the toolkit's own drawing uses when they
// are there, with plain drawing as the fallback.
//
// The styles come from a theme provider, installed by the program once its
// application object exists (the Qt one draws with the widget's QStyle);
// without one every drawing falls back. Two layers sit on the provider:
//
// - CVisualStylesLoader looks each entry point up on its first use and
//   answers a fallback when the provider lacks it.
// - CXThemeHelper counts its users and counts the provider as there only
//   when it has all seven entry points it knows; otherwise all of its
//   operations fail.
//
// GUI thread only.
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <string_view>

class QPainter;
class QWidget;

namespace travo {

// A theme handle: what OpenThemeData answers, owned by the window that
// opened it until CloseThemeData.
using HTHEME = void*;

// Results of the provider's drawing calls; negative values are failures.
using ThemeResult = int32_t;
inline constexpr ThemeResult kThemeOk = 0;
inline constexpr ThemeResult kThemeFail = static_cast<ThemeResult>(0x80004005u);
inline bool ThemeSucceeded(ThemeResult result) { return result >= 0; }

// Parts and states of the theme classes the toolkit draws.
inline constexpr int kButtonPartPushButton = 1;  // class "Button"
inline constexpr int kToolbarPartButton = 1;     // class "Toolbar"
inline constexpr int kTabPartPane = 9;           // class "Tab"
inline constexpr int kStateNormal = 1;
inline constexpr int kStateHot = 2;
inline constexpr int kStatePressed = 3;
inline constexpr int kStateDisabled = 4;
inline constexpr int kStateDefaulted = 5;   // "Toolbar": checked
inline constexpr int kStateHotChecked = 6;  // "Toolbar" only

// The entry points a provider may offer, by name.
inline constexpr std::string_view kThemeEntryPoints[] = {
    "CloseThemeData", "DrawThemeBackground", "DrawThemeText", "GetThemeBackgroundContentRect",
    "IsAppThemed",    "IsThemeActive",       "OpenThemeData"};

class IThemeProvider {
 public:
  virtual ~IThemeProvider() = default;

  // Whether the provider has the entry point of that name; the layers ask
  // before they call it.
  virtual bool HasEntryPoint(std::string_view name) const = 0;

  // A handle for the first class of the ";"-separated list that the
  // provider draws, or null.
  virtual HTHEME OpenThemeData(QWidget* window, const QString& classList) = 0;
  virtual ThemeResult CloseThemeData(HTHEME theme) = 0;
  virtual ThemeResult DrawThemeBackground(HTHEME theme, QPainter* painter, int part, int state, const QRect& rect,
                                          const QRect* clip) = 0;
  // `textFlags` are text format flags (kDt* of buttons/ButtonLogic.h).
  virtual ThemeResult DrawThemeText(HTHEME theme, QPainter* painter, int part, int state, const QString& text,
                                    unsigned textFlags, unsigned textFlags2, const QRect& rect) = 0;
  virtual ThemeResult GetThemeBackgroundContentRect(HTHEME theme, QPainter* painter, int part, int state,
                                                    const QRect& bounds, QRect* content) = 0;
  virtual bool IsThemeActive() = 0;
  virtual bool IsAppThemed() = 0;
};

// Installs the provider that later loads take (null: none). A layer that
// has loaded a provider keeps it until it unloads.
void SetThemeProvider(std::shared_ptr<IThemeProvider> provider);
// The provider installed now, or null.
std::shared_ptr<IThemeProvider> LoadThemeProvider();

}  // namespace travo

class CVisualStylesLoader {
 public:
  // Loads the installed provider (none when none is installed).
  CVisualStylesLoader();
  ~CVisualStylesLoader();
  CVisualStylesLoader(const CVisualStylesLoader&) = delete;
  CVisualStylesLoader& operator=(const CVisualStylesLoader&) = delete;

  bool IsLoaded() const { return m_library != nullptr; }

  // Each forwards to the provider when it has the entry point; otherwise:
  // null, kThemeFail or false.
  travo::HTHEME OpenThemeData(QWidget* window, const QString& classList);
  travo::ThemeResult CloseThemeData(travo::HTHEME theme);
  travo::ThemeResult DrawThemeBackground(travo::HTHEME theme, QPainter* painter, int part, int state, const QRect& rect,
                                         const QRect* clip);
  travo::ThemeResult GetThemeBackgroundContentRect(travo::HTHEME theme, QPainter* painter, int part, int state,
                                                   const QRect& bounds, QRect* content);
  bool IsThemeActive();
  bool IsAppThemed();

 private:
  enum Entry { kOpen, kClose, kBackground, kContentRect, kActive, kThemed, kEntryCount };
  bool Has(Entry entry);

  std::shared_ptr<travo::IThemeProvider> m_library;
  // Per entry point: -1 not looked up yet, 0 missing, 1 present.
  signed char m_entries[kEntryCount] = {-1, -1, -1, -1, -1, -1};
};

// Its state is shared by all instances: the first user loads the provider,
// the last one to go unloads it.
class CXThemeHelper {
 public:
  CXThemeHelper();
  virtual ~CXThemeHelper();
  CXThemeHelper(const CXThemeHelper&) = delete;
  CXThemeHelper& operator=(const CXThemeHelper&) = delete;

  // Null when the provider is not loaded.
  travo::HTHEME OpenThemeData(QWidget* window, const QString& classList);
  // False when the provider is not loaded or the handle is null (the
  // provider is then not called); otherwise whether the call succeeded.
  bool CloseThemeData(travo::HTHEME theme);
  bool DrawThemeBackground(travo::HTHEME theme, QPainter* painter, int part, int state, const QRect& rect,
                           const QRect* clip = nullptr);
  bool DrawThemeText(travo::HTHEME theme, QPainter* painter, int part, int state, const QString& text,
                     unsigned textFlags, unsigned textFlags2, const QRect& rect);
  // False when the provider is not loaded.
  bool IsAppThemed();

  static bool IsLoaded();
  static int UserCount();
};

namespace travo {

// The program's loader, made on its first use (after the provider was
// installed).
CVisualStylesLoader& VisualStylesLoader();

}  // namespace travo
