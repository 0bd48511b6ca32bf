// A byte shown as a string of bit digits, as the air-conditioner units'
// tables ask for it with a first bit and an end bit.
#pragma once

namespace varnex {

// Writes the bits of `byte` into `out` (`cap` bytes, terminator included):
// - startBit = endBit: the one digit of that bit;
// - endBit > startBit: one digit per bit startBit, startBit + 1, ... up to but
//   not including endBit, the first digit being bit startBit;
// A bit the byte does not have (outside 0 to 7) reads 0. The digits stop
// where `out` ends. Returns the number of digits written, or -1 (nothing
// written) when endBit < startBit or `out` has no room.
int BitStringOfByte(unsigned byte, int startBit, int endBit, char* out, int cap);

}  // namespace varnex
