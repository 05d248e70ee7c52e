// Everything that draws: pictures and their cache, system fonts, and the renderer.
#pragma once

#include "Fonts.h"
#include "Pictures.h"
#include "Renderer.h"
