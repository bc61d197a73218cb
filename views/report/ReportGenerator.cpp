#include "ReportGenerator.h"

#include "DeviceGeneric.h"
#include "Paths.h"
#include "PropertyList.h"

CReportGenerator::CReportGenerator(CDeviceGeneric* device, int plotSeriesIndex)
    : m_device(device), m_plotSeriesIndex(plotSeriesIndex) {}

CReportGenerator::~CReportGenerator() = default;

int CReportGenerator::GeneratePdf(const std::string&, CDeviceGeneric*, const std::string&) { return 1; }
int CReportGenerator::GeneratePdfFromFile(const std::string&, const std::string&, const std::string&) { return 1; }
int CReportGenerator::RenderStoredDocument(const std::string&, const std::string&) { return 1; }
int CReportGenerator::BeginDocument(const std::string&) { return 1; }
int CReportGenerator::RenderTemplate(const std::string&, CDeviceGeneric*) { return 1; }
int CReportGenerator::EndDocument() { return 1; }
void CReportGenerator::OpenResult(const std::string&) {}
std::string CReportGenerator::GetTemplateFolder() { return travo::ProgramFolder() + "ReportTemplates"; }
int CReportGenerator::ListTemplates(CDeviceGeneric*, std::vector<std::string>& fileNames,
                                    std::vector<std::string>& longNames) {
  fileNames.clear();
  longNames.clear();
  return 0;
}
int CReportGenerator::ReadTemplateInfo(const std::string&, CPropertyList&) { return 1; }
int CReportGenerator::IsTemplateSuitable(CDeviceGeneric*, CPropertyList&) { return 1; }
std::string CReportGenerator::FormatDocParam(const std::string&, const std::string&) { return {}; }
CMeasurementGeneric* CReportGenerator::GetMeasurement() { return nullptr; }
void CReportGenerator::RunCommands(CMyXMLFile&) {}
void CReportGenerator::NewLine() {}
void CReportGenerator::PrintText(const std::string&) {}
float CReportGenerator::ParseX(const std::string&) { return 0; }
float CReportGenerator::ParseY(const std::string&) { return 0; }
void CReportGenerator::ResetFontDefaults() {}
std::string CReportGenerator::PlotImagePath() { return {}; }
