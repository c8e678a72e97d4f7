// The writer's threads use the engine's thread guard (engine/media/core/thread_guard.h).
#pragma once

#include "engine/media/core/thread_guard.h"
