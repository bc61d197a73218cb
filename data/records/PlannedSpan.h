// Properties (nm) of a record that a run fills point by point: the
// wavelengths the run is planned over, which its plots show from the first
// point on.
#pragma once

namespace travo {

inline constexpr const char* kPlannedStartKey = "PlannedWavelengthStart";
inline constexpr const char* kPlannedStopKey = "PlannedWavelengthStop";

}  // namespace travo
