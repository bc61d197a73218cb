// The user variables a template asks for before a report: the "Input"
// elements of its "UserDialog" block.
#include "MyXMLFile.h"
#include "ReportGenerator.h"

int CReportGenerator::ReadUserDialog(const std::string& templateFileName, std::vector<std::string>& prompts,
                                     std::vector<std::string>& names, std::vector<std::string>& defaults) {
  prompts.clear();
  names.clear();
  defaults.clear();
  CMyXMLFile xml;
  if (xml.Load(TemplateFile(templateFileName)) != 0) return 1;
  if (xml.EnterChild("ReportTemplate") != 0) return 1;
  if (xml.EnterChild("UserDialog") != 0) return 1;
  xml.GetChildCount();
  while (xml.EnterCurrentChild() == 0) {
    if (xml.GetNodeName() == "Input") {
      names.push_back(xml.GetAttribute("Name"));
      prompts.push_back(xml.GetAttribute("Prompt"));
      defaults.push_back(xml.GetAttribute("Default"));
    }
    xml.LeaveNode();
    xml.NextChild();
  }
  return 0;
}
