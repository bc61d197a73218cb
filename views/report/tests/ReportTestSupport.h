// What the report tests share: a private program folder with its template
// folder, templates written from a body of commands, and the PDF tools
// (qpdf, pdfinfo, pdftotext) that read the reports back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ReportGenerator.h"

namespace travo::test {

struct ToolResult {
  int status = -1;
  std::string output;
};

// Runs a command line with its standard error joined to its output.
inline ToolResult RunTool(const std::string& command) {
  ToolResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string Quote(const std::string& path) { return "'" + path + "'"; }

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A template file: the Info values given as (name, text) pairs, then the
// body of commands.
inline std::string TemplateText(const std::string& body,
                                const std::vector<std::pair<std::string, std::string>>& info = {}) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ReportTemplate>\n<Info>\n";
  for (const auto& [name, value] : info) text += "<Value Name=\"" + name + "\" Type=\"string\">" + value + "</Value>\n";
  text += "</Info>\n" + body + "\n</ReportTemplate>\n";
  return text;
}

// The uncompressed form of a PDF (qpdf's QDF form), where content streams
// can be read as text.
inline std::string UncompressedPdf(const std::string& pdf) {
  const std::string out = pdf + ".qdf";
  RunTool("qpdf --qdf --object-streams=disable --stream-data=uncompress " + Quote(pdf) + " " + Quote(out));
  std::string text = ReadAll(out);
  std::filesystem::remove(out);
  return text;
}

// Every string shown with Tj, in drawing order, with PDF escapes undone.
inline std::vector<std::string> DrawnTexts(const std::string& pdf) {
  const std::string content = UncompressedPdf(pdf);
  std::vector<std::string> texts;
  static const std::regex shown(R"(\(((?:[^\\()]|\\.)*)\)\s*Tj)");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), shown); it != std::sregex_iterator(); ++it) {
    const std::string raw = (*it)[1];
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      text += raw[i];
    }
    texts.push_back(text);
  }
  return texts;
}

struct Word {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::string text;
};

// The words pdftotext finds, with their boxes (points from the top left).
inline std::vector<Word> Words(const std::string& pdf) {
  const std::string out = pdf + ".html";
  RunTool("pdftotext -bbox " + Quote(pdf) + " " + Quote(out));
  const std::string html = ReadAll(out);
  std::filesystem::remove(out);
  std::vector<Word> words;
  static const std::regex word(
      R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
    words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
  return words;
}

inline const Word* FindWord(const std::vector<Word>& words, const std::string& text) {
  for (const Word& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

// A private program folder (TRAVO_HOME) with its template folder.
class ReportFolders {
 public:
  ReportFolders() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf =
        std::string("report-") + (info ? info->test_suite_name() : "x") + "-" + (info ? info->name() : "y");
    for (char& c : leaf)
      if (c == '/' || c == '*') c = '_';
    m_root = (std::filesystem::temp_directory_path() / leaf).string();
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root + "/program/ReportTemplates");
    std::filesystem::create_directories(m_root + "/out");
    if (const char* old = std::getenv("TRAVO_HOME")) m_oldHome = old, m_hadHome = true;
    ::setenv("TRAVO_HOME", (m_root + "/program").c_str(), 1);
  }
  ~ReportFolders() {
    if (m_hadHome)
      ::setenv("TRAVO_HOME", m_oldHome.c_str(), 1);
    else
      ::unsetenv("TRAVO_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  std::string Templates() const { return m_root + "/program/ReportTemplates"; }
  std::string Out(const std::string& name) const { return m_root + "/out/" + name; }
  std::string OutFolder() const { return m_root + "/out"; }
  void AddTemplate(const std::string& name, const std::string& text) const { WriteAll(Templates() + "/" + name, text); }

 private:
  std::string m_root, m_oldHome;
  bool m_hadHome = false;
};

}  // namespace travo::test
