// CDeviceFujikuraSplicerBar: the splicer's keys on a bar.
#include "SplicerBar.h"

#include <iterator>

#include "DeviceFujikuraSplicer.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppDevices.h"

IMPLEMENT_DYNCREATE(CDeviceFujikuraSplicerBar, CDeviceBarBase)

const CDeviceFujikuraSplicerBar::Key CDeviceFujikuraSplicerBar::kKeys[13] = {
    {1364, "Menu", &CDeviceFujikuraSplicer::KeyMenu},   {1368, "Up", &CDeviceFujikuraSplicer::KeyUp},
    {1366, "Left", &CDeviceFujikuraSplicer::KeyLeft},   {1367, "Right", &CDeviceFujikuraSplicer::KeyRight},
    {1369, "Down", &CDeviceFujikuraSplicer::KeyDown},   {1365, "Exit", &CDeviceFujikuraSplicer::KeyExit},
    {1370, "Enter", &CDeviceFujikuraSplicer::KeyEnter}, {1039, "Help", &CDeviceFujikuraSplicer::KeyHelp},
    {1372, "Arc", &CDeviceFujikuraSplicer::KeyArc},     {1373, "X/Y", &CDeviceFujikuraSplicer::KeyXY},
    {1374, "Reset", &CDeviceFujikuraSplicer::KeyReset}, {1375, "Heat", &CDeviceFujikuraSplicer::KeyHeat},
    {1376, "Set", &CDeviceFujikuraSplicer::KeySet},
};

namespace {

// Where each key sits on the panel: column and row of a 5 x 3 grid, the
// cursor keys as a cross in the first three columns.
struct Cell {
  int column;
  int row;
};
// Runs parallel to kKeys: entry i places key i, so a key added, removed or moved there needs the
// same change here. Enter sits at {1, 1}, the centre of the cross.
constexpr Cell kCells[13] = {
    {0, 0},  // Menu
    {1, 0},  // Up
    {0, 1},  // Left
    {2, 1},  // Right
    {1, 2},  // Down
    {2, 0},  // Exit
    {1, 1},  // Enter
    {0, 2},  // Help
    {3, 0},  // Arc
    {3, 1},  // X/Y
    {3, 2},  // Reset
    {4, 0},  // Heat
    {4, 1},  // Set
};

}  // namespace

CDeviceFujikuraSplicerBar::CDeviceFujikuraSplicerBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  constexpr int kWidth = 64, kHeight = 26, kGap = 4, kMargin = 6;
  // Width: 12 + 5 * 64 + 4 * 4 = 348. Height: three key rows of 30, margins of 12 and a further
  // strip of 28 below the keys, 130 in all.
  resize(2 * kMargin + 5 * kWidth + 4 * kGap, 3 * (kHeight + kGap) + 2 * kMargin + 24 + kGap);
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    const Key& key = kKeys[i];
    auto* button = new CXButtonXP(QString::fromLatin1(key.caption), this);
    travo::SetControlId(button, static_cast<int>(key.id));
    // For example, "X/Y" in column 3, row 1 lands at x = 6 + 3 * 68 = 210 and y = 6 + 30 = 36.
    button->setGeometry(kMargin + kCells[i].column * (kWidth + kGap), kMargin + kCells[i].row * (kHeight + kGap),
                        kWidth, kHeight);
    // The handler keeps a reference to the table entry. That holds because kKeys is static and
    // outlives the bar; a reference to a local copy would dangle.
    MapCommand(key.id, [this, &key] { OnKey(key); });
    MapUpdateCommandUI(key.id, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  }
  AddStandardButtons(kButtonApply | kButtonExit);
  MapUpdateCommandUI(kIdApply, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
}

CDeviceFujikuraSplicerBar::~CDeviceFujikuraSplicerBar() = default;

void CDeviceFujikuraSplicerBar::AttachOwnerDevice(CDeviceFujikuraSplicer* splicer) {
  // A plain pointer that the bar does not own or delete, so it has to be detached with null before
  // the splicer is destroyed.
  m_pSplicer = splicer;
  RefreshFromDevice();
}

bool CDeviceFujikuraSplicerBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  UpdateData(false);
  return true;
}

void CDeviceFujikuraSplicerBar::RefreshFromDevice() { UpdateFromDevice(0, 4, 0); }

void CDeviceFujikuraSplicerBar::OnExit() {
  if (!m_pSplicer) return;
  travo::IAppDevices& app = travo::AppDevices();
  // Must come first: OnDeactivate takes no argument, so the device it concerns has to be the
  // current one by then.
  app.SetCurrentDevice(m_pSplicer);
  app.OnDeactivate();
}

void CDeviceFujikuraSplicerBar::OnKey(const Key& key) {
  // The table's member pointer selects the operation, so one handler serves the whole panel: id
  // 1372 ends in KeyArc.
  if (m_pSplicer) (m_pSplicer->*key.press)();
}
