// The order in which settings were changed, by a command or in a window.
//
// A bar field may have been typed into by the user while a script set the
// same setting over the command server; the refresh that shows the script's
// value can reach the bar after the user's later action. Neither values nor
// arrival times tell which came last, so both sides draw a number from one
// counter at the moment they act: a device notes each "Set" it carried out
// under its own address and the setting's name, a field the user's typing or
// picking. The larger number is the later action.
//
// Safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace travo {

// The next number of the counter: 1, 2, 3 ... never 0.
uint64_t NextActionOrder();

// Notes that `owner` (a device, by address) carried out a "Set" of `name`
// (any case) now.
void NoteSettingSet(const void* owner, std::string_view name);
// The number of the last "Set" of `name` (any case) noted for `owner`, 0
// when none of that name was; none when nothing at all was noted for
// `owner` (it may carry out Sets without noting them: the order is not
// known).
std::optional<uint64_t> SettingSetOrder(const void* owner, std::string_view name);
// Forgets what was noted for `owner` (it goes away; another object may get
// its address).
void ForgetSettingSets(const void* owner);

}  // namespace travo
