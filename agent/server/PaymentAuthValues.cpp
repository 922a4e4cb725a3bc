/*
 * One shared instance, created on first call and kept for the program's life.
 */
#include "agent/server/PaymentAuthValues.h"

namespace tiklo::server {

PaymentAuthValues& PaymentAuth() {
  static PaymentAuthValues values;
  return values;
}

}  // namespace tiklo::server
