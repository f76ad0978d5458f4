// Everything other modules call in the keys module.
#pragma once

#include "keys/address.h"  // IWYU pragma: export
#include "keys/bip39.h"    // IWYU pragma: export
#include "keys/derive.h"   // IWYU pragma: export
#include "keys/error.h"    // IWYU pragma: export
#include "keys/sign.h"     // IWYU pragma: export
