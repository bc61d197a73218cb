// HTML and RTF reports from placeholder templates: the pieces of the report
// generator's text road that need no device (placeholder scan, picture
// requests, the RTF picture group, template names).
//
// A template is plain HTML or RTF text; "#key#" (key of 1 to 28 characters
// without '#') is replaced by what the expander gives for the key. Text that
// was put in is never scanned again, and a '#' that starts no replaced
// placeholder stays as it is (colours such as "#FF0000" survive).
//
// Plain C++, no Qt. GUI thread only (through the generator).
#pragma once

#include <functional>
#include <string>

namespace travo::report {

// A placeholder's two '#' are less than this many characters apart.
inline constexpr size_t kPlaceholderSpan = 30;
// Picture sizes asked for by a template are kept within 1..kMaxPlotSide
// pixels per side before any image is made.
inline constexpr int kMaxPlotSide = 4096;
// Templates and picture files read into memory are at most this large.
inline constexpr size_t kMaxTemplateBytes = 16u << 20;
inline constexpr size_t kMaxPictureBytes = 64u << 20;

// Gives the replacement text of a key; false leaves the placeholder in the
// text.
using PlaceholderExpander = std::function<bool(const std::string& key, std::string& text)>;

// Replaces the placeholders of `text` from left to right (see above). The
// expander is asked once per candidate key, in text order.
void FillPlaceholders(std::string& text, const PlaceholderExpander& expand);

// A picture placeholder "Plot:plot:width:height[:goalWidth:goalHeight]";
// the plot is its index in the device's plot list, or its name there.
struct PlotRequest {
  int index = 0;
  int width = 800;
  int height = 600;
  // RTF only: the picture's goal size (twips); used when both are above 0.
  int goalWidth = 0;
  int goalHeight = 0;
  // The plot's name when the template names it; empty: `index` says which.
  std::string name;
};

// True when `key` starts with "Plot:" (any case); the fields after it are
// read as whole numbers in order (missing or empty ones keep their
// defaults, text that is no number reads as 0), and width and height are kept within
// 1..kMaxPlotSide. RTF reads the two goal fields too. A first field that
// starts with a letter is a plot name ("Plot:DGD:800:600"): a template that
// names its plots gets the plot its caption speaks of, wherever the
// document's plot list puts it.
bool ParsePlotKey(const std::string& key, bool rtf, PlotRequest& request);

// The image size argument of CDeviceGeneric::CreatePlotView: the width in
// the low 16 bits, the height in the high 16 bits.
int PackPlotSize(int width, int height);

// "<page>_Plot%d_%d_%d.png" of the page's file name without its extension,
// index, width and height: the pictures of two pages in one folder never
// share a name, so exporting one page leaves the other's pictures alone.
std::string HtmlPlotFileName(const std::string& pagePath, const PlotRequest& request);
// '<img src="name">', the name as a relative address (characters outside
// letters, digits and "-._~" percent-encoded, so that blanks, '#' or '%' of
// a page's name still find the picture).
std::string HtmlImageTag(const std::string& fileName);
// ".#Plot%d.png": the temporary picture of an RTF report.
std::string RtfPlotFileName(const PlotRequest& request);

// The RTF picture group of PNG bytes: the header (with the goal size when
// both goal fields are above 0), CR LF, the bytes as upper-case hex pairs
// with CR LF after each byte whose index is a positive multiple of 32, then
// "}" CR LF.
std::string RtfPictureGroup(const std::string& png, const PlotRequest& request);

// A property value as text of an HTML page (&, <, >, " as entities) or of
// an RTF document (\\, { and } escaped).
std::string EscapeForTemplate(const std::string& value, bool rtf);

// The template file name of a device: "Template" + device name, the stored
// document's file kind for the gallery (kind >= 0; -1: none), the variant
// (a kind of result the document holds, such as "PER"; may be empty), then
// ".htm" or ".rtf" by the target's extension (from its last dot, any case).
// Empty for any other target extension; `kind` gets "htm" or "rtf".
std::string HtmlTemplateFileName(const std::string& deviceName, int galleryFileKind, const std::string& target,
                                 std::string& kind, const std::string& variant = {});

}  // namespace travo::report
