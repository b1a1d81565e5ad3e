// The reactive owner key that node records and row entries keep.
#pragma once

#include "qev_reactive/keys.hpp"

namespace qev_core::tree {
using OwnerKey = qev_reactive::OwnerKey;
}
