#include "KOVAInstall/ZIPValidation.h"
