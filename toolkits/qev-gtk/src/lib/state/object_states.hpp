// ObjectStates moved to the public renderer support.
#pragma once
#include "qev_gtk/renderer_support.hpp"
