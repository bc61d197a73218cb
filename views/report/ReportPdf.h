// Internal to the report generator: the libharu handles behind the opaque
// pointers of CReportGenerator, and the failure that ends a report.
#pragma once

#include <hpdf.h>

#include <string>

#include "ReportGenerator.h"

// Thrown only from our own frames (never from libharu's callback) and
// caught by BeginDocument, RenderTemplate and EndDocument.
struct CReportGenerator::Failure {
  int code = 0;  // logged as "Errorcode=%d" when there is no message
  std::string message;
};

namespace travo::report {

inline HPDF_Doc AsDoc(void* p) { return static_cast<HPDF_Doc>(p); }
inline HPDF_Page AsPage(void* p) { return static_cast<HPDF_Page>(p); }
inline HPDF_Font AsFont(void* p) { return static_cast<HPDF_Font>(p); }

}  // namespace travo::report
