// What the options pages need beyond the application object, behind small
// replaceable pieces (tests put fakes in), and the table of pages that the
// options sheet creates by class name.
//
// GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDeviceGeneric;
class CDMM3850;
class CPropertyPage;
class CTrevanorApp;
class QWidget;

namespace travo::options {

// The serial multimeter used as a temperature meter.
class IMultimeter {
 public:
  virtual ~IMultimeter() = default;
  virtual void SetPort(int port) = 0;
  // 0 when connected, else the meter's error.
  virtual int Connect() = 0;
  // Stores the port as the setting "DMM3850"/"ComPortNo".
  virtual void SavePort() = 0;
  // One reading.
  virtual double ReadValue() = 0;
};

// The program's multimeter (CDMM3850); the meter stays the caller's.
class DMM3850Multimeter final : public IMultimeter {
 public:
  explicit DMM3850Multimeter(CDMM3850& meter) : m_meter(meter) {}
  void SetPort(int port) override;
  int Connect() override;
  void SavePort() override;
  double ReadValue() override;

 private:
  CDMM3850& m_meter;
};

struct OptionsContext {
  explicit OptionsContext(CTrevanorApp& application);

  CTrevanorApp& app;
  // Null: the page shows the port but talks to no meter.
  IMultimeter* multimeter = nullptr;
  // The serial numbers of the attached USB instruments (by default
  // VelkAPI_EnumerateUSBDevices).
  std::function<std::vector<std::string>()> enumerateUsbSerials;
  // The computer's address, "0.0.0.0" when it has none (by default
  // GetIpAddressText).
  std::function<std::string()> ipAddressText;
  // The folder chooser started at `folder` with `filter`; true and the chosen
  // folder in `folder` after OK (by default CDirDialog).
  std::function<bool(std::string& folder, const std::string& filter, QWidget* parent)> chooseFolder;
  // The application the remote-server page chose; the sheet's host
  // activates it once the sheet has closed (and clears this).
  CDeviceGeneric* deviceToActivate = nullptr;

 private:
  std::unique_ptr<IMultimeter> m_programMeter;
};

// Makes one page; the sheet takes the page over.
using PageFactory = std::function<CPropertyPage*(OptionsContext& context)>;

// The pages the options sheet can show, by class name. A class name the
// table does not hold is left out of the sheet.
class PageRegistry {
 public:
  // Adds or replaces.
  void Register(const std::string& className, PageFactory factory);
  void Unregister(const std::string& className);
  bool Has(const std::string& className) const;
  // The new page, or null when the class is not registered (or its factory
  // made none).
  CPropertyPage* Create(const std::string& className, OptionsContext& context) const;

 private:
  std::map<std::string, PageFactory> m_factories;
};

// The program's table, holding the standard pages from the start.
PageRegistry& Pages();
// Registers COptionsDialogPage1, 3 to 11.
void RegisterStandardPages(PageRegistry& registry);

}  // namespace travo::options
