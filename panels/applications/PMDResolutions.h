// The evaluation resolutions (nm) that the PMD bars offer, after their own
// leading entries ("Highest", "Unknown").
#pragma once

namespace travo {

inline constexpr double kPMDResolutions[] = {0.001, 0.002, 0.003, 0.005, 0.01, 0.02, 0.03,
                                             0.05,  0.1,   0.2,   0.3,   0.5,  1.0,  2.0};

}  // namespace travo
