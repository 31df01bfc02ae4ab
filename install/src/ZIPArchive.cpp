#include "KOVAInstall/ZIPArchive.h"
