#pragma once
// The socket layer's failures: resolving, connecting, sizes a 4-byte length cannot carry.
#include "platform/runtime/Exceptions.h"

namespace vistrel {

VISTREL_EXCEPTION(ENetError, Exception);

} // namespace vistrel
