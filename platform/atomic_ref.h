// Atomic access to a plain field: std::atomic_ref where the C++ library has
// it, otherwise the same few operations over the compiler's atomic builtins
// (the C++ library of the WebAssembly build predates atomic_ref).
#pragma once

#include <atomic>

namespace tune {

#if defined(__cpp_lib_atomic_ref)
template <typename T>
using AtomicRef = std::atomic_ref<T>;
#else
template <typename T>
class AtomicRef {
 public:
  explicit AtomicRef(T& field) : field_(&field) {}
  T load(std::memory_order order = std::memory_order_seq_cst) const {
    return __atomic_load_n(field_, static_cast<int>(order));
  }
  void store(T value, std::memory_order order = std::memory_order_seq_cst) const {
    __atomic_store_n(field_, value, static_cast<int>(order));
  }
  T fetch_add(T value, std::memory_order order = std::memory_order_seq_cst) const {
    return __atomic_fetch_add(field_, value, static_cast<int>(order));
  }
  bool compare_exchange_weak(T& expected, T desired, std::memory_order order = std::memory_order_seq_cst) const {
    return __atomic_compare_exchange_n(field_, &expected, desired, true, static_cast<int>(order),
                                       static_cast<int>(order));
  }

 private:
  T* field_;
};
#endif

}  // namespace tune
