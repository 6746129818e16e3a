// The 32-bit address fields of the parameter blocks, as the host fills and reads them. In a
// 32-bit process they hold pointers, as the design program's do. A 64-bit host that runs the
// core in-process cannot fit a pointer in them: it hands out numbers from a table instead, and
// its in-process core resolves them through the same table.
#ifndef CORVALIN_HOST_BLOCK_ADDRESS_H_
#define CORVALIN_HOST_BLOCK_ADDRESS_H_

#include <cstdint>

namespace host {

// The value to store in an address field for `pointer`; 0 for null. In a 64-bit process the
// same pointer gets the same number for as long as that number stays valid: until the
// innermost AddressScope open when it was handed out ends, or for the process's life when none
// was open.
uint32_t Address(const void* pointer);

// The pointer behind an address field's value; null for 0 and for a number never handed out.
const void* PointerAt(uint32_t address);

// Takes back, when it ends, the numbers handed out while it lived, so that a long job or many
// jobs in one process do not grow the table without bound. Numbers handed out before it stay.
// Scopes nest and end in reverse order, on the thread that drives the library. A 32-bit
// process hands out the pointers themselves and has nothing to take back.
class AddressScope {
 public:
  AddressScope();
  ~AddressScope();
  AddressScope(const AddressScope&) = delete;
  AddressScope& operator=(const AddressScope&) = delete;

 private:
  uint32_t mark_;
};

// How many numbers are valid now (0 in a 32-bit process), for tests of the scopes.
uint32_t AddressCount();

template <typename T>
const T* Pointer(uint32_t address) {
  return static_cast<const T*>(PointerAt(address));
}

// A function's address for a callback field.
template <typename F>
uint32_t FunctionAddress(F* function) {
  return Address(reinterpret_cast<const void*>(function));
}
template <typename F>
F FunctionAt(uint32_t address) {
  return reinterpret_cast<F>(const_cast<void*>(PointerAt(address)));
}

}  // namespace host

#endif  // CORVALIN_HOST_BLOCK_ADDRESS_H_
