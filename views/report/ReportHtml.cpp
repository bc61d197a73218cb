#include "ReportHtml.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "AtomicFile.h"
#include "BoundedRead.h"
#include "DeviceGallery.h"
#include "DeviceGeneric.h"
#include "FileUtils.h"
#include "Format.h"
#include "MeasurementGeneric.h"
#include "MeasurementPMD.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "ReportGenerator.h"
#include "ReportText.h"
#include "StoredDoc.h"
#include "StringUtil.h"
#include "services/AppCounters.h"

namespace travo::report {

std::string EscapeForTemplate(const std::string& value, bool rtf) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (rtf) {
      if (c == '\\' || c == '{' || c == '}') out += '\\';
      out += c;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void FillPlaceholders(std::string& text, const PlaceholderExpander& expand) {
  // The result is built beside the template: a replacement is appended once
  // and the scan goes on in the template behind the placeholder, which is
  // the same as replacing in place and going on behind the inserted text,
  // without moving the rest of the text for every placeholder.
  std::string out;
  out.reserve(text.size());
  size_t scan = 0;
  for (;;) {
    const size_t a = text.find('#', scan);
    if (a == std::string::npos) break;
    const size_t b = text.find('#', a + 1);
    if (b != std::string::npos && b - a < kPlaceholderSpan && b - a > 1) {
      std::string replacement;
      if (expand && expand(text.substr(a + 1, b - a - 1), replacement)) {
        out.append(text, scan, a - scan);
        out += replacement;
        scan = b + 1;
        continue;
      }
    }
    out.append(text, scan, a + 1 - scan);
    scan = a + 1;
  }
  out.append(text, scan, std::string::npos);
  text.swap(out);
}

namespace {

// A field read as "%d" would: leading blanks, a sign, digits; anything else
// gives 0, and values beyond the int range are clamped to it.
int WholeNumber(const std::string& field) {
  char* end = nullptr;
  const long value = std::strtol(field.c_str(), &end, 10);
  if (end == field.c_str()) return 0;
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

int PlotSide(int value) { return std::clamp(value, 1, kMaxPlotSide); }

}  // namespace

bool ParsePlotKey(const std::string& key, bool rtf, PlotRequest& request) {
  static constexpr std::string_view kPrefix = "Plot:";
  if (!StartsWithNoCase(key, kPrefix)) return false;
  request = PlotRequest{};
  int* fields[] = {&request.index, &request.width, &request.height, &request.goalWidth, &request.goalHeight};
  const size_t usable = rtf ? 5 : 3;
  size_t start = kPrefix.size();
  for (size_t i = 0; i < usable && start <= key.size(); ++i) {
    const size_t colon = key.find(':', start);
    const std::string field = key.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (i == 0 && !field.empty() && std::isalpha(static_cast<unsigned char>(field[0]))) request.name = field;
    // An empty field ("Plot:", "Plot:1::300") keeps its default.
    if (!field.empty()) *fields[i] = WholeNumber(field);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  request.width = PlotSide(request.width);
  request.height = PlotSide(request.height);
  return true;
}

int PackPlotSize(int width, int height) {
  return static_cast<int>((static_cast<unsigned>(height) & 0xFFFFu) << 16 | (static_cast<unsigned>(width) & 0xFFFFu));
}

std::string HtmlPlotFileName(const std::string& pagePath, const PlotRequest& request) {
  std::string extension;
  const std::string page = SplitExtension(GetFileNameOfPath(pagePath), extension);
  return page + StrFormat("_Plot%d_%d_%d.png", request.index, request.width, request.height);
}

std::string HtmlImageTag(const std::string& fileName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string address;
  for (const char c : fileName) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      address += c;
    } else {
      address += '%';
      address += kHex[byte >> 4];
      address += kHex[byte & 0xF];
    }
  }
  return "<img src=\"" + address + "\">";
}

std::string RtfPlotFileName(const PlotRequest& request) { return StrFormat(".#Plot%d.png", request.index); }

std::string RtfPictureGroup(const std::string& png, const PlotRequest& request) {
  std::string text;
  if (request.goalWidth > 0 && request.goalHeight > 0)
    text = StrFormat(
        "{\\pict\\picscalex75\\picscaley75\\piccropl0\\piccropr0\\piccropt0\\piccropb0\\picw%d\\pich%d"
        "\\picwgoal%d\\pichgoal%d\\pngblip\r\n",
        request.width, request.height, request.goalWidth, request.goalHeight);
  else
    text = StrFormat(
        "{\\pict\\picscalex75\\picscaley75\\piccropl0\\piccropr0\\piccropt0\\piccropb0\\picw%d\\pich%d"
        "\\pngblip\r\n",
        request.width, request.height);
  static constexpr char kHex[] = "0123456789ABCDEF";
  text.reserve(text.size() + png.size() * 2 + png.size() / 16 + 4);
  for (size_t i = 0; i < png.size(); ++i) {
    const auto byte = static_cast<unsigned char>(png[i]);
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
    if (i > 0 && i % 32 == 0) text += "\r\n";
  }
  text += "}\r\n";
  return text;
}

std::string HtmlTemplateFileName(const std::string& deviceName, int galleryFileKind, const std::string& target,
                                 std::string& kind, const std::string& variant) {
  const size_t dot = target.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : target.substr(dot);
  std::string name = "Template" + deviceName;
  if (galleryFileKind >= 0) name += StrFormat("%d", galleryFileKind);
  name += variant;
  if (EqualNoCase(extension, ".htm")) {
    kind = "htm";
    return name + ".htm";
  }
  if (EqualNoCase(extension, ".rtf")) {
    kind = "rtf";
    return name + ".rtf";
  }
  return {};
}

}  // namespace travo::report

// ---- The generator's HTML/RTF road.

namespace {

// The template variant of a document that shows a PER result.
constexpr const char* kPerTemplateVariant = "PER";
// The template variant of a document that holds a PER contrast result.
constexpr const char* kPerContrastTemplateVariant = "PERContrast";

}  // namespace

int CReportGenerator::GenerateHtml(const std::string& target, int open) {
  m_targetFolder = GetFolderOfPath(target);
  m_targetPath = target;
  if (LoadHtmlTemplate(target) != 0) return -1;
  if (FillPlaceholders() != 0) return -1;
  if (!travo::WriteFileAtomically(target, m_htmlText)) return -1;
  if (open) OpenResult(target);
  return 0;
}

int CReportGenerator::LoadHtmlTemplate(const std::string& target) {
  if (!m_device) return -1;
  int fileKind = -1;
  if (auto* gallery = DynamicDowncast<CDeviceGallery>(m_device))
    if (CStoredDoc* document = gallery->GetMeasurement()) fileKind = document->GetKind();
  std::string kind;
  const std::string name = travo::report::HtmlTemplateFileName(m_device->GetDeviceName(), fileKind, target, kind);
  if (name.empty()) return -1;
  m_templateKind = kind;
  m_templatePath = TemplateFile(name);
  // A document that shows a PER result (its plot list holds the PER plot)
  // goes to the page made for it, which shows that plot under its caption;
  // without such a page, to the one of its file kind.
  // A PER contrast result, kept in a PMD record without delay or PDL of its
  // own, goes to the page made for it likewise.
  if (fileKind >= 0) {
    bool per = false;
    for (int plot = 0; plot < m_device->GetPlotCount() && !per; ++plot)
      per = travo::EqualNoCase(m_device->GetPlotName(plot), kPerTemplateVariant);
    const CMeasurementGeneric* record = m_device->GetMeasurementObject();
    const bool contrast = record && record->GetProperties().GetStringEx(CMeasurementPMD::kResultOfKey) ==
                                        CMeasurementPMD::kPerContrastResult;
    const char* variant = per ? kPerTemplateVariant : contrast ? kPerContrastTemplateVariant : nullptr;
    if (variant) {
      const std::string variantPath =
          TemplateFile(travo::report::HtmlTemplateFileName(m_device->GetDeviceName(), fileKind, target, kind, variant));
      if (FileExists(variantPath)) m_templatePath = variantPath;
    }
  }
  std::string error;
  if (travo::ReadFileBounded(m_templatePath, travo::report::kMaxTemplateBytes, m_htmlText, error) !=
      travo::ReadResult::ok) {
    m_htmlText.clear();
    travo::AppCounters().AppMessageBox(travo::StrFormat("Could not load template file:\n%s", m_templatePath.c_str()),
                                       travo::MB_OK);
    return -1;
  }
  return 0;
}

int CReportGenerator::FillPlaceholders() {
  travo::report::FillPlaceholders(
      m_htmlText, [this](const std::string& key, std::string& text) { return ExpandPlaceholder(key, text) == 0; });
  return 0;
}

int CReportGenerator::ExpandPlaceholder(const std::string& key, std::string& text) {
  if (!m_device) return 1;
  CPropertyElement* found = nullptr;
  if (CMeasurementSeries* series = m_device->GetPlotSeries(m_plotSeriesIndex))
    found = series->GetProperties().Find(key);
  if (!found)
    if (CMeasurementGeneric* record = m_device->GetMeasurementObject()) found = record->GetProperties().Find(key);
  const bool rtf = m_templateKind == "rtf";
  if (found) {
    // A value is text in the document, never markup: a comment holding
    // "<" or "{" must neither break the page nor add to it.
    text = travo::report::EscapeForTemplate(found->FormatValue(), rtf);
    return 0;
  }

  travo::report::PlotRequest request;
  if (!travo::report::ParsePlotKey(key, rtf, request)) return 1;
  if (!request.name.empty()) {
    request.index = -1;
    for (int plot = 0; plot < m_device->GetPlotCount() && request.index < 0; ++plot)
      if (travo::EqualNoCase(m_device->GetPlotName(plot), request.name)) request.index = plot;
    // A plot this document does not have is left out rather than replaced
    // by another one under the template's caption for it.
    if (request.index < 0) {
      text.clear();
      return 0;
    }
  }
  const int size = travo::report::PackPlotSize(request.width, request.height);
  if (!rtf) {
    const std::string fileName = travo::report::HtmlPlotFileName(m_targetPath, request);
    // The device's answer is not looked at: the page refers to the picture
    // beside it whether or not it could be drawn.
    m_device->CreatePlotView(request.index, size, travo::report::JoinPath(m_targetFolder, fileName), 0);
    text = travo::report::HtmlImageTag(fileName);
    return 0;
  }
  const std::string picture = travo::report::JoinPath(m_targetFolder, travo::report::RtfPlotFileName(request));
  m_device->CreatePlotView(request.index, size, picture, 0);
  std::string png;
  std::string error;
  if (travo::ReadFileBounded(picture, travo::report::kMaxPictureBytes, png, error) != travo::ReadResult::ok)
    png.clear();
  std::remove(picture.c_str());
  text = travo::report::RtfPictureGroup(png, request);
  return 0;
}
