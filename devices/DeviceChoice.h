// The instrument a measurement application works with, chosen through the
// application (travo::IAppDevices::ChooseDevice): the remembered one, the
// only one, or the one the user picks from "Choose Instrument".
//
// Header-only templates: a caller names the class it needs and includes its
// header, so nothing here links the instrument classes.
#pragma once

#include <concepts>
#include <string>

#include "Object.h"
#include "services/AppDevices.h"

class CDevicePolarimeter;
class CDevicePolControllerGeneric;
class CDeviceScalarMeter;
class CDeviceTLS;

namespace travo {

// ChooseDevice for class `T`; `device` is the chosen one as a `T`, null when
// none was chosen (or it is not a `T`). 0, or the kind's code.
template <class T>
int ChooseDeviceOf(T*& device, const std::string& identity, std::string& rememberedName) {
  CObject* chosen = nullptr;
  const int result = AppDevices().ChooseDevice(chosen, T::GetThisClass(), identity, rememberedName);
  device = DynamicDowncast<T>(chosen);
  return result;
}

// The four kinds measurement applications ask for.
template <class T = CDeviceTLS>
requires std::same_as<T, CDeviceTLS>
int ChooseTLS(T*& device, std::string& rememberedName) { return ChooseDeviceOf(device, std::string(), rememberedName); }

template <class T = CDeviceScalarMeter>
requires std::same_as<T, CDeviceScalarMeter>
int ChooseScalarMeter(T*& device, std::string& rememberedName) {
  return ChooseDeviceOf(device, std::string(), rememberedName);
}

template <class T = CDevicePolControllerGeneric>
requires std::same_as<T, CDevicePolControllerGeneric>
int ChoosePolController(T*& device, std::string& rememberedName) {
  return ChooseDeviceOf(device, std::string(), rememberedName);
}

// Polarimeters of the identity "Polarimeter" (a PER analyzer is not one).
template <class T = CDevicePolarimeter>
requires std::same_as<T, CDevicePolarimeter>
int ChoosePolarimeter(T*& device, std::string& rememberedName) {
  return ChooseDeviceOf(device, std::string("Polarimeter"), rememberedName);
}

}  // namespace travo
