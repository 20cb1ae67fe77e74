// The signals that end a program unless it handles them, and one way to clean
// up before they do: a handler that runs an async-signal-safe clean-up, then
// lets the signal end the program as it would have without the handler. A
// signal that is ignored or has another handler is left as it is.
#pragma once

#include <initializer_list>
#include <vector>

namespace ggx {

/// Every catchable signal whose default action ends the program, SIGXFSZ
/// aside: whoever writes files decides what a write past the size limit does.
std::vector<int> endingSignals();

/// Puts `signalNumber` back to its default action and raises it: from a
/// handler, the program ends as the signal would have ended it once the
/// handler returns (the signal is blocked until then; a fault ends it before
/// the faulting instruction runs again). Async-signal-safe.
void endAsTheSignalWould(int signalNumber);

/// For every ending signal still at its default action, but those in
/// `except`: runs `cleanUp` (which must be async-signal-safe), then ends as
/// the signal would. Other signals wait while it runs. One clean-up per program.
void cleanUpOnEndingSignals(void (*cleanUp)(), std::initializer_list<int> except = {});

}  // namespace ggx
