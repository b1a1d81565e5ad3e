// The answer channel handed to a redirect callback (see prompt_responder.hpp).
#pragma once

#include "qev_part_http/prompt_responder.hpp"
