// Typesets the user guide (UserGuide.txt beside this file) into a PDF at
// build time, so the guide that ships is always the text in the repository.
//
// The text's markup, one construct a line:
//   "% text"   the title page's lines (title first)
//   "# text"   a chapter heading; "## text" a section heading
//   "- text"   a bullet item (continued by the following indented lines)
//   blank      ends a paragraph; other lines are joined into one paragraph
//
// Usage: travo_make_user_guide <text> <pdf>. Exit status 0 on success.
#include <hpdf.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float kPageWidth = 595.276f;
constexpr float kPageHeight = 841.89f;
constexpr float kMargin = 64.0f;
constexpr float kTop = kPageHeight - 60.0f;
constexpr float kBottom = 70.0f;
constexpr float kBodySize = 10.5f;

struct Block {
  enum Kind { title, chapter, section, paragraph, bullet } kind;
  std::string text;
};

bool g_failed = false;

void OnError(HPDF_STATUS error, HPDF_STATUS detail, void*) {
  std::fprintf(stderr, "libharu error %04X (%u)\n", static_cast<unsigned>(error), static_cast<unsigned>(detail));
  g_failed = true;
}

std::vector<Block> ReadBlocks(std::istream& in) {
  std::vector<Block> blocks;
  std::string line;
  bool open = false;  // a paragraph or bullet that the next plain line continues
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) {
      open = false;
      continue;
    }
    const std::string text = line.substr(first);
    if (text.rfind("% ", 0) == 0) {
      blocks.push_back({Block::title, text.substr(2)});
      open = false;
    } else if (text.rfind("## ", 0) == 0) {
      blocks.push_back({Block::section, text.substr(3)});
      open = false;
    } else if (text.rfind("# ", 0) == 0) {
      blocks.push_back({Block::chapter, text.substr(2)});
      open = false;
    } else if (text.rfind("- ", 0) == 0) {
      blocks.push_back({Block::bullet, text.substr(2)});
      open = true;
    } else if (open) {
      blocks.back().text += " " + text;
    } else {
      blocks.push_back({Block::paragraph, text});
      open = true;
    }
  }
  return blocks;
}

class Writer {
 public:
  explicit Writer(HPDF_Doc pdf)
      : m_pdf(pdf),
        m_regular(HPDF_GetFont(pdf, "Helvetica", "WinAnsiEncoding")),
        m_bold(HPDF_GetFont(pdf, "Helvetica-Bold", "WinAnsiEncoding")) {}

  void NewPage() {
    m_page = HPDF_AddPage(m_pdf);
    HPDF_Page_SetSize(m_page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
    ++m_pageNumber;
    m_y = kTop;
    if (m_pageNumber > 1) {
      const std::string footer = "Travo User Guide - page " + std::to_string(m_pageNumber);
      Draw(footer, m_regular, 8.5f, kMargin, 40.0f);
    }
  }

  // Words of `text` set in lines no wider than the text column; `indent`
  // moves every line right, `lead` is drawn before the first line.
  void Flow(const std::string& text, HPDF_Font font, float size, float indent, const std::string& lead = {}) {
    const float width = kPageWidth - 2 * kMargin - indent;
    std::istringstream words(text);
    std::string word, line;
    bool first = true;
    auto flush = [&] {
      NeedSpace(size * 1.4f);
      if (first && !lead.empty()) Draw(lead, font, size, kMargin + indent - 10.0f, m_y - size);
      Draw(line, font, size, kMargin + indent, m_y - size);
      m_y -= size * 1.4f;
      line.clear();
      first = false;
    };
    while (words >> word) {
      const std::string candidate = line.empty() ? word : line + " " + word;
      if (!line.empty() && TextWidth(candidate, font, size) > width) flush();
      line = line.empty() ? word : line + " " + word;
    }
    if (!line.empty()) flush();
  }

  void Space(float points) { m_y -= points; }
  // Starts a new page when less than `points` are left above the footer.
  void NeedSpace(float points) {
    if (!m_page || m_y - points < kBottom) NewPage();
  }
  void CentredTitle(const std::string& text, float size, HPDF_Font font) {
    const float width = TextWidth(text, font, size);
    Draw(text, font, size, (kPageWidth - width) / 2, m_y - size);
    m_y -= size * 1.8f;
  }

  HPDF_Font Regular() const { return m_regular; }
  HPDF_Font Bold() const { return m_bold; }
  float Y() const { return m_y; }

 private:
  float TextWidth(const std::string& text, HPDF_Font font, float size) {
    HPDF_Page_SetFontAndSize(m_page, font, size);
    return HPDF_Page_TextWidth(m_page, text.c_str());
  }
  void Draw(const std::string& text, HPDF_Font font, float size, float x, float baseline) {
    HPDF_Page_BeginText(m_page);
    HPDF_Page_SetFontAndSize(m_page, font, size);
    HPDF_Page_TextOut(m_page, x, baseline, text.c_str());
    HPDF_Page_EndText(m_page);
  }

  HPDF_Doc m_pdf;
  HPDF_Font m_regular;
  HPDF_Font m_bold;
  HPDF_Page m_page = nullptr;
  int m_pageNumber = 0;
  float m_y = kTop;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <text> <pdf>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<Block> blocks = ReadBlocks(in);
  HPDF_Doc pdf = HPDF_New(&OnError, nullptr);
  if (!pdf) return 1;
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  HPDF_SetInfoAttr(pdf, HPDF_INFO_TITLE, "Travo User Guide");
  {
    Writer writer(pdf);
    writer.NewPage();
    bool titlePage = false;
    for (const Block& block : blocks) {
      switch (block.kind) {
        case Block::title:
          if (!titlePage) writer.Space(220.0f);
          writer.CentredTitle(block.text, titlePage ? 13.0f : 28.0f, titlePage ? writer.Regular() : writer.Bold());
          titlePage = true;
          break;
        case Block::chapter:
          // Each chapter starts a page; the title page stays alone.
          writer.NewPage();
          writer.Flow(block.text, writer.Bold(), 16.0f, 0.0f);
          writer.Space(6.0f);
          break;
        case Block::section:
          writer.NeedSpace(60.0f);
          writer.Space(6.0f);
          writer.Flow(block.text, writer.Bold(), 12.0f, 0.0f);
          writer.Space(2.0f);
          break;
        case Block::paragraph:
          writer.Flow(block.text, writer.Regular(), kBodySize, 0.0f);
          writer.Space(5.0f);
          break;
        case Block::bullet:
          writer.Flow(block.text, writer.Regular(), kBodySize, 14.0f, "-");
          writer.Space(2.0f);
          break;
      }
      if (g_failed) break;
    }
  }
  const bool saved = !g_failed && HPDF_SaveToFile(pdf, argv[2]) == HPDF_OK && !g_failed;
  HPDF_Free(pdf);
  if (!saved) {
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
