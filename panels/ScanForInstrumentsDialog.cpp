#include "ScanForInstrumentsDialog.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "ComPortBaseClass.h"
#include "Format.h"
#include "GPIBInstrument.h"
#include "PromptHost.h"
#include "QtText.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "layout/TextFit.h"
#include "services/AppCounters.h"
#include "services/AppEnvironment.h"

IMPLEMENT_DYNCREATE(CScanForInstrumentsDialog, CObject)

namespace {

CXButtonXP* MakeButton(QWidget* parent, const char* text, int id, int icon) {
  auto* button = new CXButtonXP(QString::fromUtf8(text), parent);
  travo::SetControlId(button, id);
  button->setObjectName(QString::number(id));
  button->SetIcon(icon, travo::kIconLeft, 0, 0);
  return button;
}

}  // namespace

CScanForInstrumentsDialog::CScanForInstrumentsDialog(QWidget* parent) : QDialog(parent) { OnInitDialog(); }

CScanForInstrumentsDialog::~CScanForInstrumentsDialog() = default;

void CScanForInstrumentsDialog::OnInitDialog() {
  setWindowTitle(QStringLiteral("Scan For Instruments"));
  travo::FitWindowToTitle(*this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Choose interface to scan"), this));
  m_pGpib = MakeButton(this, "GPIB", kIdGpib, 436);
  m_pUsb = MakeButton(this, "USB", kIdUsb, 439);
  m_pCom = MakeButton(this, "COM", kIdCom, 438);
  m_pClose = MakeButton(this, "Close", kIdClose, 296);
  for (CXButtonXP* button : {m_pGpib, m_pUsb, m_pCom, m_pClose}) layout->addWidget(button);
  connect(m_pUsb, &QPushButton::clicked, this, [this] { OnUsb(); });
  connect(m_pGpib, &QPushButton::clicked, this, [this] { OnGpib(); });
  connect(m_pCom, &QPushButton::clicked, this, [this] { OnChooseComPort(); });
  connect(m_pClose, &QPushButton::clicked, this, [this] { reject(); });
  // Without VISA a GPIB master port still reaches the bus.
  m_pGpib->setEnabled(IsGpibAvailable());
}

int CScanForInstrumentsDialog::DoModal() {
  if (!parentWidget())
    if (QWidget* window = QApplication::activeWindow(); window && window != this) {
      setParent(window, windowFlags() | Qt::Dialog);
    }
  return exec() == QDialog::Accepted ? travo::IDOK : travo::IDCANCEL;
}

void CScanForInstrumentsDialog::OnUsb() {
  m_nScanChoice = travo::InstrumentScan::kScanUsb;
  accept();
}

void CScanForInstrumentsDialog::OnGpib() {
  m_nScanChoice = travo::InstrumentScan::kScanGpib;
  accept();
}

void CScanForInstrumentsDialog::ListComPorts(std::vector<std::string>& names, std::vector<int>& numbers) {
  names.clear();
  numbers.clear();
  for (int port = 1; port <= kMaxComPort; ++port) {
    if (!CComPortBaseClass::PortExists(port)) continue;
    names.push_back(travo::StrFormat("COM%d", port));
    numbers.push_back(port);
  }
}

bool CScanForInstrumentsDialog::IsGpibAvailable() {
  return CDriverGPIBInstrument::CheckVisaLibrary(1) != 0 || !travo::AppEnvironment().GetGPIBMasterDescriptor().empty();
}

void CScanForInstrumentsDialog::OnChooseComPort() {
  std::vector<std::string> names;
  std::vector<int> numbers;
  ListComPorts(names, numbers);
  travo::ListChoiceRequest request;
  request.prompt = "Choose COM Port";
  request.items = names;
  request.singleSelection = true;
  int result;
  {
    travo::ScopedMessageBoxCount modal;
    result = travo::PromptHost().ChooseFromList(request);
  }
  if (result != travo::IDOK || request.selection < 0 || request.selection >= static_cast<int>(numbers.size())) return;
  m_nScanChoice = travo::InstrumentScan::kScanSerial |
                  (static_cast<unsigned>(numbers[static_cast<size_t>(request.selection)]) & 0xFFFFu);
  accept();
}

namespace travo {
void RegisterScanForInstrumentsDialog() {
  // The class registers itself when the library loads; asking for it here
  // makes the program reference the library.
  (void)CScanForInstrumentsDialog::GetThisClass();
}
}  // namespace travo
