#pragma once

// The exported interface of the KOVAInstall library.

#include "Export.h"
#include "Util.h"
#include "InstallLogger.h"
#include "PathIO.h"
#include "Directories.h"
#include "ZIPArchive.h"
#include "ZIPValidation.h"
#include "FileOperations.h"
#include "Libraries.h"
#include "Install.h"
