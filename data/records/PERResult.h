// The PER result that a PER measurement's trace record carries in its
// properties: the PER shown (dB, -1 undefined), the live PER, the reference
// circle's PER and axis (S1..S3), the splice angle (degrees) and its PER. A
// stored SOP record with kPER among its properties is a PER result: it opens
// with the polar PER plot and its PER.
#pragma once

namespace travo::perresult {

inline constexpr const char* kPER = "PERCurrent";
inline constexpr const char* kLivePER = "PERLive";
inline constexpr const char* kReferencePER = "ReferencePER";
inline constexpr const char* kAxis[3] = {"PERAxisS1", "PERAxisS2", "PERAxisS3"};
inline constexpr const char* kSpliceAngle = "SpliceAngle";
inline constexpr const char* kSplicePER = "SplicePER";

}  // namespace travo::perresult
