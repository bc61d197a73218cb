// Which results the record kinds evaluate, for the views and reports that
// show a record's results by name.
#pragma once

#include <string>

namespace travo {

// True for a key that some record kind evaluates as a result ("PMD", "Loss"
// ...; the PMD record's, of either type). A record whose kind has that
// result holds it in its properties once it is read or evaluated ("Power" or
// "Loss" by its power flag, "n/a" where its rows cannot give it), so a record
// that holds no value of such a key has no such result: its whole file shows
// none either.
bool IsRecordResultKey(const std::string& key);

}  // namespace travo
