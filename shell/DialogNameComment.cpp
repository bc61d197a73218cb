#include "DialogNameComment.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "PromptHost.h"
#include "services/AppCounters.h"
#include "services/AppProfile.h"

namespace {
constexpr const char* kSection = "Feedback";
}

CDialogNameComment::CDialogNameComment(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DialogNameComment"));
  setWindowTitle(QStringLiteral("Additional Information"));
  travo::IAppProfile& profile = travo::AppProfile();
  m_strName = profile.GetProfileString(kSection, "Name", "");
  m_strEmail = profile.GetProfileString(kSection, "Email", "");
  m_strComment = profile.GetProfileString(kSection, "Comment", "");

  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto field = [this, form](const char* name, const char* label, const std::string& text) {
    auto* edit = new QLineEdit(QString::fromStdString(text), this);
    edit->setObjectName(QString::fromLatin1(name));
    form->addRow(QString::fromLatin1(label), edit);
    return edit;
  };
  m_name = field("Name", "Your Name:", m_strName);
  m_email = field("Email", "Your email:", m_strEmail);
  m_comment = field("Comment", "Comment:", m_strComment);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CDialogNameComment::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CDialogNameComment::reject);
  layout->addWidget(buttons);
  setMinimumWidth(360);
}

void CDialogNameComment::accept() {
  m_strName = m_name->text().toStdString();
  m_strEmail = m_email->text().toStdString();
  m_strComment = m_comment->text().toStdString();
  if (m_strEmail.empty()) {
    travo::AppCounters().AppMessageBox("Please enter an e-mail address.", travo::MB_OK | travo::MB_ICONEXCLAMATION);
    return;
  }
  if (m_strName.empty()) {
    travo::AppCounters().AppMessageBox("Please enter your name.", travo::MB_OK | travo::MB_ICONEXCLAMATION);
    return;
  }
  travo::IAppProfile& profile = travo::AppProfile();
  profile.WriteProfileString(kSection, "Name", m_strName);
  profile.WriteProfileString(kSection, "Email", m_strEmail);
  profile.WriteProfileString(kSection, "Comment", m_strComment);
  QDialog::accept();
}
