// A record built by hand in a test, recognised as a handle while it lives:
// the library recognises only the records in its registry.
#pragma once

#include "vrenk_handles.h"

namespace kovtest {

class Registered {
 public:
  explicit Registered(void *record) : record_(record) { VRENK_i_handle_register(record_); }
  ~Registered() { VRENK_i_handle_forget(record_); }
  Registered(const Registered &) = delete;
  Registered &operator=(const Registered &) = delete;

 private:
  void *record_;
};

}  // namespace kovtest
