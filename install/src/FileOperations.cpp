#include "KOVAInstall/FileOperations.h"
