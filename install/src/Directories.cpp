#include "KOVAInstall/Directories.h"
