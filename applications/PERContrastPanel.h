// The PER contrast bar as its application sees it.
//
// The bar of the PER contrast application implements this beside its widget;
// the application reaches it through its bar holder (travo::BarInterface)
// when a named command acts as one of the bar's buttons. Without a bar the
// application commits its own settings instead (saves them and takes the
// user range into the working range).
#pragma once

namespace travo {

class IPERContrastPanel {
 public:
  virtual ~IPERContrastPanel() = default;
  // Commits the bar: saves the application's settings, writes the controls
  // into the application and shows its corrected values again.
  virtual void ApplySettings() = 0;
};

}  // namespace travo
