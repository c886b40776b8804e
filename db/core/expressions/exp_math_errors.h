#pragma once
// The arithmetic errors an evaluation may raise (a negative square root, an
// overflowing power or product, an integer result outside its type): the
// platform's invalid-operation and overflow errors, which no engine code
// turns into results.

#include <cstdint>
#include <stdexcept>

namespace pictova::db {

class EMathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EInvalidOp : public EMathError {
 public:
  EInvalidOp() : EMathError("Invalid floating point operation") {}
};

class EOverflow : public EMathError {
 public:
  EOverflow() : EMathError("Floating point overflow") {}
};

// An integer result that its type cannot hold; it never wraps.
class EIntOverflow : public EMathError {
 public:
  EIntOverflow() : EMathError("Integer overflow") {}
};

// A float result: NaN raises EInvalidOp, an infinity EOverflow.
double CheckedFloat(double value);

// A value converted to a field type that cannot hold it: the error an
// arithmetic result of that type raises, EIntOverflow for the integer
// types, EOverflow for FLOAT and BCD.
[[noreturn]] void RaiseConversionOverflow(std::uint8_t type);

}  // namespace pictova::db
