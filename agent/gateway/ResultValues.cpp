/*
 * Keeps one process-wide payment record, built on first use; a reset assigns a fresh default
 * record.
 */
#include "agent/gateway/ResultValues.h"

namespace tiklo::gateway {

PaymentResultValues& PaymentResult() {
  static PaymentResultValues values;
  return values;
}

void ResetPaymentResult() { PaymentResult() = PaymentResultValues(); }

}  // namespace tiklo::gateway
