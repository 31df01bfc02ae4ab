#include "KOVAInstall/Libraries.h"
