#include "KOVAInstall/Install.h"
