#include "ZipBigFile.h"

IMPLEMENT_DYNAMIC(CBigFile, CObject)
