#include "buttons/VisualStyles.h"

#include <utility>

namespace travo {

namespace {

std::shared_ptr<IThemeProvider>& InstalledProvider() {
  static std::shared_ptr<IThemeProvider> provider;
  return provider;
}

}  // namespace

void SetThemeProvider(std::shared_ptr<IThemeProvider> provider) { InstalledProvider() = std::move(provider); }

std::shared_ptr<IThemeProvider> LoadThemeProvider() { return InstalledProvider(); }

CVisualStylesLoader& VisualStylesLoader() {
  static CVisualStylesLoader loader;
  return loader;
}

}  // namespace travo

using travo::HTHEME;
using travo::kThemeFail;
using travo::ThemeResult;

// --- CVisualStylesLoader

CVisualStylesLoader::CVisualStylesLoader() : m_library(travo::LoadThemeProvider()) {}

CVisualStylesLoader::~CVisualStylesLoader() { m_library.reset(); }

bool CVisualStylesLoader::Has(Entry entry) {
  if (!m_library) return false;
  static constexpr std::string_view kNames[kEntryCount] = {"OpenThemeData",       "CloseThemeData",
                                                           "DrawThemeBackground", "GetThemeBackgroundContentRect",
                                                           "IsThemeActive",       "IsAppThemed"};
  if (m_entries[entry] < 0) m_entries[entry] = m_library->HasEntryPoint(kNames[entry]) ? 1 : 0;
  return m_entries[entry] == 1;
}

HTHEME CVisualStylesLoader::OpenThemeData(QWidget* window, const QString& classList) {
  return Has(kOpen) ? m_library->OpenThemeData(window, classList) : nullptr;
}

ThemeResult CVisualStylesLoader::CloseThemeData(HTHEME theme) {
  return Has(kClose) ? m_library->CloseThemeData(theme) : kThemeFail;
}

ThemeResult CVisualStylesLoader::DrawThemeBackground(HTHEME theme, QPainter* painter, int part, int state,
                                                     const QRect& rect, const QRect* clip) {
  return Has(kBackground) ? m_library->DrawThemeBackground(theme, painter, part, state, rect, clip) : kThemeFail;
}

ThemeResult CVisualStylesLoader::GetThemeBackgroundContentRect(HTHEME theme, QPainter* painter, int part, int state,
                                                               const QRect& bounds, QRect* content) {
  return Has(kContentRect) ? m_library->GetThemeBackgroundContentRect(theme, painter, part, state, bounds, content)
                           : kThemeFail;
}

bool CVisualStylesLoader::IsThemeActive() { return Has(kActive) && m_library->IsThemeActive(); }

bool CVisualStylesLoader::IsAppThemed() { return Has(kThemed) && m_library->IsAppThemed(); }

// --- CXThemeHelper

namespace {

// Shared by every helper: the provider while it is loaded, and the users.
struct HelperState {
  std::shared_ptr<travo::IThemeProvider> library;
  bool loaded = false;
  int users = 0;
};

HelperState& Shared() {
  static HelperState state;
  return state;
}

}  // namespace

CXThemeHelper::CXThemeHelper() {
  HelperState& s = Shared();
  ++s.users;
  if (s.loaded) return;
  s.library = travo::LoadThemeProvider();
  if (!s.library) return;
  bool all = true;
  for (std::string_view name : travo::kThemeEntryPoints) all = all && s.library->HasEntryPoint(name);
  if (all)
    s.loaded = true;
  else
    s.library.reset();
}

CXThemeHelper::~CXThemeHelper() {
  HelperState& s = Shared();
  if (s.users > 0) --s.users;
  if (s.users == 0) {
    s.library.reset();
    s.loaded = false;
  }
}

bool CXThemeHelper::IsLoaded() { return Shared().loaded; }

int CXThemeHelper::UserCount() { return Shared().users; }

HTHEME CXThemeHelper::OpenThemeData(QWidget* window, const QString& classList) {
  HelperState& s = Shared();
  return s.loaded ? s.library->OpenThemeData(window, classList) : nullptr;
}

bool CXThemeHelper::CloseThemeData(HTHEME theme) {
  HelperState& s = Shared();
  if (!s.loaded || !theme) return false;
  return travo::ThemeSucceeded(s.library->CloseThemeData(theme));
}

bool CXThemeHelper::DrawThemeBackground(HTHEME theme, QPainter* painter, int part, int state, const QRect& rect,
                                        const QRect* clip) {
  HelperState& s = Shared();
  if (!s.loaded || !theme) return false;
  return travo::ThemeSucceeded(s.library->DrawThemeBackground(theme, painter, part, state, rect, clip));
}

bool CXThemeHelper::DrawThemeText(HTHEME theme, QPainter* painter, int part, int state, const QString& text,
                                  unsigned textFlags, unsigned textFlags2, const QRect& rect) {
  HelperState& s = Shared();
  if (!s.loaded || !theme) return false;
  return travo::ThemeSucceeded(
      s.library->DrawThemeText(theme, painter, part, state, text, textFlags, textFlags2, rect));
}

bool CXThemeHelper::IsAppThemed() {
  HelperState& s = Shared();
  return s.loaded && s.library->IsAppThemed();
}
