#include "PolControllerDSP.h"

IMPLEMENT_DYNCREATE(CDriverPolControllerDSP, CVelkDriverGeneric)

CDriverPolControllerDSP::CDriverPolControllerDSP() : CVelkDriverGeneric() {}
CDriverPolControllerDSP::CDriverPolControllerDSP(int emulation) : CVelkDriverGeneric(emulation, 0) {}
CDriverPolControllerDSP::~CDriverPolControllerDSP() = default;
int CDriverPolControllerDSP::Connect() { return CVelkDriverGeneric::Connect(); }
int CDriverPolControllerDSP::Disconnect() { return CVelkDriverGeneric::Disconnect(); }
int CDriverPolControllerDSP::Lock() { return CVelkDriverGeneric::Lock(); }
void CDriverPolControllerDSP::Unlock() { CVelkDriverGeneric::Unlock(); }
int CDriverPolControllerDSP::DumpState(std::vector<std::string>&) { return 0; }
int CDriverPolControllerDSP::ReadSettings() { return CVelkDriverGeneric::ReadSettings(); }
int CDriverPolControllerDSP::GetStatusWord(int*) { return kNotSupported; }
int CDriverPolControllerDSP::SetDriftCompensation(int) { return kNotSupported; }
int CDriverPolControllerDSP::SetOversamplingAuto(int) { return kNotSupported; }
int CDriverPolControllerDSP::MeasureWithPolarimeter(int*, int) { return kNotSupported; }
int CDriverPolControllerDSP::SetStabilizer(int) { return kNotSupported; }
int CDriverPolControllerDSP::SetScramblingMode(int) { return kNotSupported; }
int CDriverPolControllerDSP::QueryScramblingMode(int*) { return kNotSupported; }
int CDriverPolControllerDSP::GetScramblingMode(int*) { return kNotSupported; }
int CDriverPolControllerDSP::SetSeqLength(int) { return kNotSupported; }
int CDriverPolControllerDSP::GetSeqLength(int*) { return kNotSupported; }
int CDriverPolControllerDSP::SetRepetitionRate(float) { return kNotSupported; }
int CDriverPolControllerDSP::GetRepetitionRate(float*) { return kNotSupported; }
int CDriverPolControllerDSP::SetSynchronization(int) { return kNotSupported; }
int CDriverPolControllerDSP::GetSynchronization(int*) { return kNotSupported; }
int CDriverPolControllerDSP::SetTimeBase(int) { return kNotSupported; }
int CDriverPolControllerDSP::GetTimeBase(int*) { return kNotSupported; }
int CDriverPolControllerDSP::SetConfig(int) { return kNotSupported; }
int CDriverPolControllerDSP::GetConfig(int*) { return kNotSupported; }
int CDriverPolControllerDSP::SetPrescaler(int) { return kNotSupported; }
int CDriverPolControllerDSP::GetPrescaler(int*) { return kNotSupported; }
int CDriverPolControllerDSP::SetHoldOff(int) { return kNotSupported; }
int CDriverPolControllerDSP::GetHoldOff(int*) { return kNotSupported; }
int CDriverPolControllerDSP::SetTimerShift(int) { return kNotSupported; }
int CDriverPolControllerDSP::GetTimerShift(int*) { return kNotSupported; }
int CDriverPolControllerDSP::SetOversampling(int, int) { return kNotSupported; }
int CDriverPolControllerDSP::GetOversampling(int*) { return kNotSupported; }
int CDriverPolControllerDSP::GetChannelCount() { return m_ChannelCount; }
float CDriverPolControllerDSP::GetMaxRetardation() { return 6.2831855f; }
int CDriverPolControllerDSP::SetChannelValue(int, float) { return kNotSupported; }
int CDriverPolControllerDSP::ReadChannelValues(float*) { return kNotSupported; }
int CDriverPolControllerDSP::WriteSequenceBlock(const short*, int, int) { return kNotSupported; }
int CDriverPolControllerDSP::SetChannelValues(const float*) { return kNotSupported; }
int CDriverPolControllerDSP::WriteChannelBlock(const float*, int, int) { return kNotSupported; }
int CDriverPolControllerDSP::WriteWaveplateBlock(const float*, const float*, int, int) { return kNotSupported; }
int CDriverPolControllerDSP::LoadSequence(int*, int*, float**, float**) { return 0; }
int CDriverPolControllerDSP::SaveSequence(int, int, const float*, const float*) { return 0; }
int CDriverPolControllerDSP::AdjustPolarization(CVelkDriverPolarimeter*) { return kNotSupported; }
std::string CDriverPolControllerDSP::GetIdString() { return GetSerialNumber(); }
int CDriverPolControllerDSP::GetModeCode(int flag) { return flag ? 3 : 2; }
