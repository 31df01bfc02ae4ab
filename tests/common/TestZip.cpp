#include "TestZip.h"
