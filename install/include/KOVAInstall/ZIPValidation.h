#pragma once

#include "Export.h"
