#include "chart/DialogComment.h"

#include <QFormLayout>
#include <QLabel>

#include "FormattedEdits.h"
#include "chart/ChartPagesLogic.h"
#include "layout/ControlId.h"

CDialogComment::CDialogComment(CMeasurementSeries* series, CMeasurementGeneric* measurement, QWidget* parent)
    : CPropertyPage(kDialogId, QStringLiteral("Comment"), parent), m_series(series), m_measurement(measurement) {
  auto* form = new QFormLayout(this);
  auto addEdit = [&](const char* label, int id) {
    auto* edit = new CEditFormat(this);
    edit->setObjectName(QString::number(id));
    travo::SetControlId(edit, id);
    edit->setMinimumWidth(260);
    form->addRow(QString::fromLatin1(label), edit);
    connect(edit, &QLineEdit::textEdited, this, [this] { SetModified(true); });
    return edit;
  };
  // Top to bottom as the user reads them: title, operator, comment.
  m_title = addEdit("Title:", kTitleId);
  m_operator = addEdit("Operator:", kOperatorId);
  m_comment = addEdit("Comment:", kCommentId);
}

bool CDialogComment::OnSetActive() {
  if (!m_initialised) {
    m_initialised = true;
    OnInitDialog();
  }
  return CPropertyPage::OnSetActive();
}

void CDialogComment::OnInitDialog() {
  m_list = m_givenList ? m_givenList : travo::chart::CommentList(m_series, m_measurement);
  if (!m_list) return;
  const travo::chart::CommentTexts texts = travo::chart::ReadCommentTexts(*m_list);
  m_operator->SetText(texts.operatorName);
  m_title->SetText(texts.title);
  m_comment->SetText(texts.comment);
}

void CDialogComment::StoreTexts() {
  if (!m_list) return;
  travo::chart::WriteCommentTexts(*m_list, {m_title->GetText(), m_operator->GetText(), m_comment->GetText()});
}

bool CDialogComment::OnApply() {
  StoreTexts();
  SetModified(false);
  return true;
}

void CDialogComment::OnOK() {
  StoreTexts();
  CPropertyPage::OnOK();
}
