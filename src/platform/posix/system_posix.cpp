#include "platform/system.h"

namespace ggx {

SystemServices makeSystemServices() { return {}; }

}  // namespace ggx
