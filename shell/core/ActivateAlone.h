// Set while a double click on an instrument's item in the browse tree runs
// its Activate entry: the application's activation command then activates
// that instrument alone (its Activate, not what ActivateAuto brings up with
// it, such as the PER analyzer's PER application). GUI thread only.
#pragma once

namespace travo {

class ScopedActivateAlone {
 public:
  explicit ScopedActivateAlone(bool alone) : m_before(Flag()) { Flag() = alone; }
  ~ScopedActivateAlone() { Flag() = m_before; }
  ScopedActivateAlone(const ScopedActivateAlone&) = delete;
  ScopedActivateAlone& operator=(const ScopedActivateAlone&) = delete;

  static bool Active() { return Flag(); }

 private:
  static bool& Flag() {
    static bool alone = false;
    return alone;
  }
  bool m_before;
};

}  // namespace travo
